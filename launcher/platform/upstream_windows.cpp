// The store client on Windows: WinHTTP in its asynchronous mode, with the system's
// TLS and certificate store. Its callbacks arrive on WinHTTP's own threads and are
// handed to the request's executor through a channel, so no I/O thread ever blocks.
#include "upstream.hpp"

#include "origin.hpp"
#include "windows.hpp"

#include <winhttp.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <charconv>
#include <mutex>

namespace lumora::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

constexpr auto step = asio::as_tuple(asio::use_awaitable);
constexpr DWORD callbacks = WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                            WINHTTP_CALLBACK_FLAG_READ_COMPLETE | WINHTTP_CALLBACK_FLAG_REQUEST_ERROR |
                            WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING;

// WinHTTP's error numbers, with the texts of its own message table.
class winhttpCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "winhttp"; }

    std::string message(int code) const override {
        wchar_t* text = nullptr;
        DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_FROM_HMODULE;
        DWORD size = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), static_cast<DWORD>(code), 0,
                                    reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string out = size ? narrow(std::wstring_view(text, size)) : "WinHTTP error " + std::to_string(code);
        LocalFree(text);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
        return out;
    }
};

error_code winhttpError(DWORD code) {
    static const winhttpCategory category;
    if (code == ERROR_WINHTTP_OPERATION_CANCELLED) return asio::error::operation_aborted;
    if (code == ERROR_WINHTTP_TIMEOUT) return beast::error::timeout;
    return error_code(static_cast<int>(code), category);
}

error_code lastError() { return winhttpError(GetLastError()); }

struct closeHandle {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using handle = std::unique_ptr<void, closeHandle>;

// The session and the connection to the store, shared by every request.
struct store {
    handle session;
    handle connection;
};

// Where WinHTTP's callbacks for one request go. It outlives the request object
// until WinHTTP says the handle is closing: a callback can still come after the
// handle was closed.
struct mailbox {
    explicit mailbox(asio::any_io_executor executor) : done(executor, 1) {}
    asio::experimental::concurrent_channel<void(error_code, std::size_t)> done;
};

void CALLBACK notify(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* box = reinterpret_cast<std::shared_ptr<mailbox>*>(context);
    if (!box) return; // the session's and the connection's own callbacks
    auto& done = (*box)->done;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        done.try_send(error_code{}, 0);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        done.try_send(error_code{}, length);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        done.try_send(winhttpError(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError), 0);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        // Wakes whatever still waits; nothing more comes for this request.
        done.try_send(asio::error::operation_aborted, 0);
        delete box;
        break;
    default:
        break;
    }
}

std::optional<std::uint64_t> number(std::wstring_view text) {
    std::string digits = narrow(text);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

class winhttpRequest final : public upstreamRequest, public std::enable_shared_from_this<winhttpRequest> {
public:
    winhttpRequest(asio::any_io_executor executor, std::shared_ptr<store> from, HINTERNET request,
                   std::shared_ptr<mailbox> box, std::chrono::steady_clock::time_point deadline)
        : from_(std::move(from)), request_(request), box_(std::move(box)), timer_(executor), deadline_(deadline) {}

    ~winhttpRequest() override { close(); }

    asio::awaitable<upstreamHead> head(error_code& ec) override {
        // One deadline for the whole exchange, body included.
        timer_.expires_at(deadline_);
        timer_.async_wait([weak = weak_from_this()](error_code waited) {
            if (auto self = weak.lock(); self && !waited) self->stop(beast::error::timeout);
        });
        ec = co_await call([&] {
            return WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                      reinterpret_cast<DWORD_PTR>(context_));
        });
        if (ec) co_return upstreamHead{};
        ec = co_await call([&] { return WinHttpReceiveResponse(request_, nullptr); });
        if (ec) co_return upstreamHead{};
        upstreamHead h;
        h.status = static_cast<unsigned>(number(header(WINHTTP_QUERY_STATUS_CODE)).value_or(0));
        if (header(WINHTTP_QUERY_TRANSFER_ENCODING).empty()) h.length = number(header(WINHTTP_QUERY_CONTENT_LENGTH));
        h.type = narrow(header(WINHTTP_QUERY_CONTENT_TYPE));
        length_ = h.length;
        co_return h;
    }

    asio::awaitable<std::size_t> read(asio::mutable_buffer into, error_code& ec) override {
        ec = stopped_;
        if (ec || ended_ || into.size() == 0) co_return 0;
        std::size_t got = 0;
        auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
        ec = co_await call([&] { return WinHttpReadData(request_, into.data(), size, nullptr); }, &got);
        if (ec) co_return 0;
        received_ += got;
        if (got == 0) {
            ended_ = true;
            // WinHTTP may end a body early when the connection drops.
            if (length_ && received_ < *length_) ec = beast::http::error::partial_message;
        }
        co_return got;
    }

    void cancel() override { stop(asio::error::operation_aborted); }

    // Where the request's callbacks find their mailbox; set before anything is sent.
    void* context_ = nullptr;

private:
    // Starts one asynchronous WinHTTP call and waits for its callback.
    template <class Start>
    asio::awaitable<error_code> call(Start start, std::size_t* size = nullptr) {
        if (stopped_) co_return stopped_;
        if (!start()) co_return checked(lastError());
        auto [ec, n] = co_await box_->done.async_receive(step);
        if (size) *size = n;
        co_return checked(ec);
    }

    std::wstring header(DWORD which) const {
        DWORD bytes = 0;
        WinHttpQueryHeaders(request_, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
        std::wstring text(bytes / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request_, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                                 WINHTTP_NO_HEADER_INDEX))
            return {};
        text.resize(bytes / sizeof(wchar_t));
        return text;
    }

    error_code checked(error_code ec) const { return stopped_ ? stopped_ : ec; }

    // Ends the exchange for `why`: closing the handle aborts what is pending.
    void stop(error_code why) {
        if (stopped_) return;
        stopped_ = why;
        timer_.cancel();
        close();
    }

    void close() {
        std::lock_guard lock(mu_);
        if (request_) WinHttpCloseHandle(std::exchange(request_, nullptr));
    }

    std::shared_ptr<store> from_; // the session outlives its requests
    std::mutex mu_;
    HINTERNET request_;
    std::shared_ptr<mailbox> box_;
    asio::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::uint64_t> length_;
    std::uint64_t received_ = 0;
    bool ended_ = false;
    error_code stopped_;
};

std::wstring headerBlock(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string text;
    for (const auto& [name, value] : headers) text.append(name).append(": ").append(value).append("\r\n");
    return wide(text).value_or(std::wstring());
}

bool setOption(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof value);
}

class winhttpClient final : public upstreamClient {
public:
    explicit winhttpClient(std::shared_ptr<store> from) : from_(std::move(from)) {}

    std::shared_ptr<upstreamRequest> open(asio::any_io_executor executor, std::string_view target,
                                          const std::vector<std::pair<std::string, std::string>>& headers,
                                          std::chrono::steady_clock::duration limit) override {
        auto path = wide(target);
        if (!validTarget(target) || !path) return nullptr;
        HINTERNET request = WinHttpOpenRequest(from_->connection.get(), L"GET", path->c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE);
        if (!request) return nullptr;
        auto box = std::make_shared<mailbox>(executor);
        auto* context = new std::shared_ptr<mailbox>(box);
        if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            delete context;
            WinHttpCloseHandle(request);
            return nullptr;
        }
        auto deadline = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(limit, upstreamLimit);
        auto made = std::make_shared<winhttpRequest>(executor, from_, request, box, deadline);
        made->context_ = context;
        // No cookies, no credentials, no redirects, and the body as the store sent it.
        auto block = headerBlock(headers);
        bool ok = setOption(request, WINHTTP_OPTION_DISABLE_FEATURE,
                            WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION) &&
                  setOption(request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) &&
                  setOption(request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH) &&
                  WinHttpAddRequestHeaders(request, block.c_str(), static_cast<DWORD>(block.size()),
                                           WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        return ok ? made : nullptr;
    }

private:
    std::shared_ptr<store> from_;
};

} // namespace

std::unique_ptr<upstreamClient> newUpstreamClient(std::string_view text) {
    auto from = parseOrigin(text);
    if (!from) return nullptr;
    unsigned port = 0;
    auto [end, ec] = std::from_chars(from->port.data(), from->port.data() + from->port.size(), port);
    auto host = wide(from->host);
    if (ec != std::errc() || end != from->port.data() + from->port.size() || port == 0 || port > 65535 || !host)
        return nullptr;

    // Straight to the store: no proxy discovery that could stall a request.
    auto made = std::make_shared<store>();
    made->session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!made->session) return nullptr;
    // The request's own deadline ends it; WinHTTP's step time-outs never come first.
    auto most = static_cast<int>(std::chrono::milliseconds(upstreamLimit).count());
    if (!WinHttpSetTimeouts(made->session.get(), most, most, most, most) ||
        WinHttpSetStatusCallback(made->session.get(), notify, callbacks, 0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return nullptr;
    made->connection.reset(WinHttpConnect(made->session.get(), host->c_str(), static_cast<INTERNET_PORT>(port), 0));
    if (!made->connection) return nullptr;
    return std::make_unique<winhttpClient>(std::move(made));
}

} // namespace lumora::platform
