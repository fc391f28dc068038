// The store client: HTTP framing by Beast, TLS by OpenSSL on the socket,
// trusting what OpenSSL's default verify paths hold (the system store).
#include "upstream.hpp"

#include "origin.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <mutex>
#include <sstream>

namespace lumora::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;

constexpr auto step = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t headerLimit = 64 * 1024;
// Room for reading the header and the framing of a chunked body.
constexpr std::size_t readRoom = 64 * 1024;
// OpenSSL reads each TLS record as a header and then a body; a buffer under
// it lets one read from the socket serve many records.
constexpr int socketRoom = 256 * 1024;

// OpenSSL on the socket itself, driven by readiness waits: a body read then
// takes every TLS record already at hand in one go. Reads from the socket go
// through a buffer, so that a few large reads serve many records.
class tlsRequest final : public upstreamRequest, public std::enable_shared_from_this<tlsRequest> {
public:
    tlsRequest(asio::any_io_executor executor, ssl::context& tls, const origin& from, std::string request,
               std::chrono::steady_clock::time_point deadline)
        : from_(from), resolver_(executor), socket_(executor), timer_(executor), tls_(tls),
          request_(std::move(request)), deadline_(deadline) {
        parser_.header_limit(headerLimit);
        parser_.body_limit(boost::none); // the relay applies its own caps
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

    // At least one piece, then whatever more is already at hand: a fast
    // upstream fills the buffer, a slow one is passed on without delay.
    asio::awaitable<std::size_t> read(asio::mutable_buffer into, error_code& ec) override {
        ec = stopped_;
        if (ec || done() || into.size() == 0) co_return 0;
        if (left_) co_return co_await readCounted(into, ec);
        co_return co_await readFramed(into, ec);
    }

    void cancel() override { stop(asio::error::operation_aborted); }

private:
    bool done() const { return left_ ? *left_ == 0 : parser_.is_done(); }

    // A body of declared length goes straight into the caller's buffer, after
    // what the header read already holds.
    asio::awaitable<std::size_t> readCounted(asio::mutable_buffer into, error_code& ec) {
        into = asio::buffer(into, static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), *left_)));
        std::size_t got = asio::buffer_copy(into, buffer_.data());
        buffer_.consume(got);
        while (!ec && got < into.size()) {
            std::size_t n = co_await receive(into + got, got == 0, ec);
            if (n == 0) break;
            got += n;
        }
        if (ec == asio::error::eof) ec = http::error::partial_message;
        *left_ -= got;
        co_return got;
    }

    // Chunked and close-delimited bodies go through the parser.
    asio::awaitable<std::size_t> readFramed(asio::mutable_buffer into, error_code& ec) {
        auto& body = parser_.get().body();
        body.data = into.data();
        body.size = into.size();
        while (!ec && body.size > 0 && !parser_.is_done()) {
            if (buffer_.size() > 0) {
                error_code pe;
                buffer_.consume(parser_.put(buffer_.data(), pe));
                if (pe && pe != http::error::need_more && pe != http::error::need_buffer) ec = pe;
                if (ec || pe != http::error::need_more) continue;
            }
            bool empty = body.size == into.size();
            std::size_t n = co_await receive(buffer_.prepare(readRoom), empty, ec);
            buffer_.commit(n);
            if (ec == asio::error::eof) {
                ec = {};
                parser_.put_eof(ec);
            }
            if (n == 0 && !empty) break;
        }
        co_return into.size() - body.size;
    }

    // Reads what OpenSSL can give. With `wait` it waits for at least one byte;
    // without, it returns 0 when nothing is at hand.
    asio::awaitable<std::size_t> receive(asio::mutable_buffer into, bool wait, error_code& ec) {
        std::size_t n = 0;
        ec = co_await drive([&] { return SSL_read_ex(ssl_.get(), into.data(), into.size(), &n); }, wait);
        co_return n;
    }

    // Runs an OpenSSL call until it succeeds, waiting for the socket as it
    // asks; a call that would wait ends with no error when `wait` is false.
    template <class Call>
    asio::awaitable<error_code> drive(Call call, bool wait = true) {
        for (;;) {
            if (stopped_) co_return stopped_;
            ERR_clear_error();
            int result = call();
            if (result > 0) co_return error_code{};
            int why = SSL_get_error(ssl_.get(), result);
            if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) co_return failure(why);
            if (!wait) co_return error_code{};
            auto [waited] = co_await socket_.async_wait(
                why == SSL_ERROR_WANT_READ ? tcp::socket::wait_read : tcp::socket::wait_write, step);
            if (auto ec = checked(waited)) co_return ec;
        }
    }

    error_code failure(int why) const {
        if (stopped_) return stopped_;
        if (why == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
        if (unsigned long code = ERR_get_error()) return error_code(static_cast<int>(code), asio::error::get_ssl_category());
        if (why == SSL_ERROR_SYSCALL && errno != 0) return error_code(errno, boost::system::system_category());
        return ssl::error::stream_truncated;
    }

    asio::awaitable<error_code> exchangeHead() {
        // One deadline for the whole exchange, body included.
        timer_.expires_at(deadline_);
        timer_.async_wait([weak = weak_from_this()](error_code ec) {
            if (auto self = weak.lock(); self && !ec) self->stop(beast::error::timeout);
        });
        auto [resolved, endpoints] = co_await resolver_.async_resolve(from_.host, from_.port, step);
        if (auto ec = checked(resolved)) co_return ec;
        auto [connected, at] = co_await asio::async_connect(socket_, endpoints, step);
        if (auto ec = checked(connected)) co_return ec;
        if (auto ec = startTls()) co_return ec;
        // Awaited into locals: GCC 12 miscompiles a co_await inside a condition.
        auto handshake = co_await drive([&] { return SSL_connect(ssl_.get()); });
        if (handshake) co_return handshake;
        std::size_t sent = 0;
        auto written = co_await drive([&] { return SSL_write_ex(ssl_.get(), request_.data(), request_.size(), &sent); });
        if (written) co_return written;
        while (!parser_.is_header_done()) {
            error_code ec;
            std::size_t n = co_await receive(buffer_.prepare(readRoom), true, ec);
            buffer_.commit(n);
            if (ec == asio::error::eof) ec = http::error::partial_message;
            if (ec) co_return ec;
            buffer_.consume(parser_.put(buffer_.data(), ec));
            if (ec && ec != http::error::need_more) co_return ec;
        }
        co_return error_code{};
    }

    error_code checked(error_code ec) const { return stopped_ ? stopped_ : ec; }

    // Ends the exchange for `why`: whatever is pending fails, and so does what
    // follows; OpenSSL is not called again once the socket is closed.
    void stop(error_code why) {
        if (stopped_) return;
        stopped_ = why;
        error_code ignored;
        resolver_.cancel();
        timer_.cancel();
        socket_.close(ignored);
    }

    // Names are sent as SNI and checked against the certificate's names; an IP
    // literal is not sent and is checked against the certificate's addresses.
    error_code startTls() {
        error_code ec;
        socket_.non_blocking(true, ec);
        if (ec) return ec;
        ssl_.reset(SSL_new(tls_.native_handle()));
        SSL* handle = ssl_.get();
        X509_VERIFY_PARAM* param = handle ? SSL_get0_param(handle) : nullptr;
        bool ok = handle && attach(handle) &&
                  (from_.literal ? X509_VERIFY_PARAM_set1_ip_asc(param, from_.host.c_str()) == 1
                                 : SSL_set_tlsext_host_name(handle, from_.host.c_str()) == 1 &&
                                       SSL_set1_host(handle, from_.host.c_str()) == 1);
        return ok ? error_code{} : error_code(asio::error::invalid_argument);
    }

    // Reads go through a buffer, writes straight to the socket.
    bool attach(SSL* handle) {
        BIO* raw = BIO_new_socket(socket_.native_handle(), BIO_NOCLOSE);
        BIO* buffered = BIO_new(BIO_f_buffer());
        if (!raw || !buffered || BIO_set_read_buffer_size(buffered, socketRoom) != 1 || BIO_up_ref(raw) != 1) {
            BIO_free(raw);
            BIO_free(buffered);
            return false;
        }
        SSL_set_bio(handle, BIO_push(buffered, raw), raw);
        return true;
    }

    struct freeSsl {
        void operator()(SSL* handle) const { SSL_free(handle); }
    };

    const origin& from_;
    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    ssl::context& tls_;
    std::unique_ptr<SSL, freeSsl> ssl_; // freed before the socket closes
    std::string request_;
    http::response_parser<http::buffer_body> parser_;
    beast::flat_buffer buffer_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::uint64_t> left_; // of a body of declared length
    error_code stopped_;
};

class tlsClient final : public upstreamClient {
public:
    explicit tlsClient(origin from) : from_(std::move(from)), tls_(ssl::context::tls_client) {
        tls_.set_verify_mode(ssl::verify_peer);
    }

    std::shared_ptr<upstreamRequest> open(asio::any_io_executor executor, std::string_view target,
                                          const std::vector<std::pair<std::string, std::string>>& headers,
                                          std::chrono::steady_clock::duration limit) override {
        if (!validTarget(target)) return nullptr;
        // Reading the system's CA bundle takes longer than the rest of the start-up, so it
        // waits for the first store request. Without a bundle nothing is trusted and every
        // store connection fails its verification.
        std::call_once(trustRead_, [this] {
            error_code ignored;
            tls_.set_default_verify_paths(ignored);
        });
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, from_.hostHeader);
        for (const auto& [name, value] : headers) request.set(name, value);
        std::ostringstream text;
        text << request;
        auto deadline = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(limit, upstreamLimit);
        return std::make_shared<tlsRequest>(executor, tls_, from_, text.str(), deadline);
    }

private:
    origin from_;
    ssl::context tls_;
    std::once_flag trustRead_;
};

} // namespace

std::unique_ptr<upstreamClient> newUpstreamClient(std::string_view text) {
    auto from = parseOrigin(text);
    if (!from) return nullptr;
    return std::make_unique<tlsClient>(std::move(*from));
}

} // namespace lumora::platform
