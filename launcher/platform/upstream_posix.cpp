#ifndef _WIN32
// The store client over Beast and OpenSSL, trusting what OpenSSL's default
// verify paths hold (the system store).
#include "upstream.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace lumora::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;

constexpr auto step = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t headerLimit = 64 * 1024;
// Beast reads at most what the buffer has room for (512 bytes at the least),
// so room for a whole read keeps body reads large.
constexpr std::size_t readRoom = 64 * 1024;

struct origin {
    std::string host; // name or IP literal, without brackets
    std::string port;
    std::string hostHeader;
    bool literal = false;
};

std::optional<origin> parseOrigin(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme)) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    origin o;
    o.hostHeader = rest;
    std::string_view host = rest, port = "443";
    if (rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return std::nullopt;
            port = rest.substr(close + 2);
        }
    } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty() || port.empty()) return std::nullopt;
    o.host = host;
    o.port = port;
    error_code ec;
    asio::ip::make_address(o.host, ec);
    o.literal = !ec;
    return o;
}

// A target goes on the request line as it is, so it must be a plain path.
bool validTarget(std::string_view target) {
    if (!target.starts_with('/')) return false;
    for (unsigned char c : target) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

class beastRequest final : public upstreamRequest, public std::enable_shared_from_this<beastRequest> {
public:
    beastRequest(asio::any_io_executor executor, ssl::context& tls, const origin& from,
                 http::request<http::empty_body> request, std::chrono::steady_clock::time_point deadline)
        : from_(from), resolver_(executor), stream_(executor, tls), timer_(executor), request_(std::move(request)),
          deadline_(deadline) {
        parser_.header_limit(headerLimit);
        parser_.body_limit(boost::none); // the relay applies its own caps
        buffer_.reserve(readRoom);
    }

    asio::awaitable<upstreamHead> head(error_code& ec) override {
        ec = co_await exchangeHead();
        if (ec) co_return upstreamHead{};
        const auto& answer = parser_.get();
        upstreamHead h;
        h.status = answer.result_int();
        if (auto length = parser_.content_length(); length && !parser_.chunked()) h.length = *length;
        left_ = h.length;
        h.type = std::string(answer[http::field::content_type]);
        co_return h;
    }

    asio::awaitable<std::size_t> read(asio::mutable_buffer into, error_code& ec) override {
        ec = stopped_;
        if (ec || done() || into.size() == 0) co_return 0;
        if (left_) co_return co_await readCounted(into, ec);
        co_return co_await readFramed(into, ec);
    }

    bool ready() override {
        if (stopped_ || done()) return false;
        if (buffer_.size() > 0 || SSL_pending(stream_.native_handle()) > 0) return true;
        error_code ec;
        return stream_.next_layer().available(ec) > 0 && !ec;
    }

    void cancel() override {
        stop(asio::error::operation_aborted);
    }

private:
    bool done() const { return left_ ? *left_ == 0 : parser_.is_done(); }

    // A body of declared length is read straight into the caller's buffer,
    // after what the header read already holds.
    asio::awaitable<std::size_t> readCounted(asio::mutable_buffer into, error_code& ec) {
        into = asio::buffer(into, static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), *left_)));
        std::size_t n = 0;
        if (buffer_.size() > 0) {
            n = asio::buffer_copy(into, buffer_.data());
            buffer_.consume(n);
        } else {
            auto [e, got] = co_await stream_.async_read_some(into, step);
            n = got;
            ec = checked(e);
            if (e == asio::error::eof || e == ssl::error::stream_truncated) ec = http::error::partial_message;
        }
        *left_ -= n;
        co_return n;
    }

    // Chunked and close-delimited bodies go through the parser.
    asio::awaitable<std::size_t> readFramed(asio::mutable_buffer into, error_code& ec) {
        auto& body = parser_.get().body();
        body.data = into.data();
        body.size = into.size();
        // A read may end on chunk framing alone; go on until bytes or the end arrive.
        while (!ec && body.size == into.size() && !parser_.is_done()) {
            auto [e, n] = co_await http::async_read_some(stream_, buffer_, parser_, step);
            ec = checked(e == http::error::need_buffer ? error_code{} : e);
        }
        co_return into.size() - body.size;
    }

    asio::awaitable<error_code> exchangeHead() {
        // One deadline for the whole exchange, body included; a timer per
        // read would cost more than the read.
        timer_.expires_at(deadline_);
        timer_.async_wait([weak = weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); self && !ec) self->stop(beast::error::timeout);
        });
        auto [resolved, endpoints] = co_await resolver_.async_resolve(from_.host, from_.port, step);
        if (auto ec = checked(resolved)) co_return ec;
        auto [connected, at] = co_await asio::async_connect(stream_.next_layer(), endpoints, step);
        if (auto ec = checked(connected)) co_return ec;
        if (auto ec = verifyPeer()) co_return ec;
        auto [shaken] = co_await stream_.async_handshake(ssl::stream_base::client, step);
        if (auto ec = checked(shaken)) co_return ec;
        auto [written, sent] = co_await http::async_write(stream_, request_, step);
        if (auto ec = checked(written)) co_return ec;
        auto [headed, got] = co_await http::async_read_header(stream_, buffer_, parser_, step);
        co_return checked(headed);
    }

    error_code checked(error_code ec) const { return stopped_ ? stopped_ : ec; }

    // Ends the exchange for `why`: whatever is pending fails, and so does what follows.
    void stop(error_code why) {
        if (stopped_) return;
        stopped_ = why;
        error_code ignored;
        resolver_.cancel();
        timer_.cancel();
        stream_.next_layer().close(ignored);
    }

    // Names are sent as SNI and checked against the certificate's names; an IP
    // literal is not sent and is checked against the certificate's addresses.
    error_code verifyPeer() {
        SSL* handle = stream_.native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(handle);
        bool ok = from_.literal
                      ? X509_VERIFY_PARAM_set1_ip_asc(param, from_.host.c_str()) == 1
                      : SSL_set_tlsext_host_name(handle, from_.host.c_str()) == 1 &&
                            SSL_set1_host(handle, from_.host.c_str()) == 1;
        return ok ? error_code{} : error_code(asio::error::invalid_argument);
    }

    const origin& from_;
    tcp::resolver resolver_;
    ssl::stream<tcp::socket> stream_;
    asio::steady_timer timer_;
    http::request<http::empty_body> request_;
    http::response_parser<http::buffer_body> parser_;
    beast::flat_buffer buffer_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::uint64_t> left_; // of a body of declared length
    error_code stopped_;
};

class beastClient final : public upstreamClient {
public:
    explicit beastClient(origin from) : from_(std::move(from)), tls_(ssl::context::tls_client) {
        tls_.set_default_verify_paths();
        tls_.set_verify_mode(ssl::verify_peer);
    }

    std::shared_ptr<upstreamRequest> open(asio::any_io_executor executor, std::string_view target,
                                          const std::vector<std::pair<std::string, std::string>>& headers,
                                          std::chrono::steady_clock::duration limit) override {
        if (!validTarget(target)) return nullptr;
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, from_.hostHeader);
        for (const auto& [name, value] : headers) request.set(name, value);
        auto deadline = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(limit, upstreamLimit);
        return std::make_shared<beastRequest>(executor, tls_, from_, std::move(request), deadline);
    }

private:
    origin from_;
    ssl::context tls_;
};

} // namespace

std::unique_ptr<upstreamClient> newUpstreamClient(std::string_view text) {
    auto from = parseOrigin(text);
    if (!from) return nullptr;
    return std::make_unique<beastClient>(std::move(*from));
}

} // namespace lumora::platform
#endif
