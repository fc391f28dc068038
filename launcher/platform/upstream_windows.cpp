// The store client on Windows: WinHTTP in its asynchronous mode, with the system's
// TLS and certificate store. Each request is driven by a thread of its own, which
// makes every WinHTTP call on it, reads the body ahead into a buffer it shares with
// the request object, and closes the handle when the exchange ends. The page's I/O
// threads only copy from that buffer, so none of them ever waits inside WinHTTP,
// even where a WinHTTP call that should return at once keeps its thread.
#include "upstream.hpp"

#include "origin.hpp"
#include "windows.hpp"

#include <winhttp.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumora::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

constexpr auto step = asio::as_tuple(asio::use_awaitable);
constexpr DWORD callbacks = WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
                            WINHTTP_CALLBACK_FLAG_DATA_AVAILABLE | WINHTTP_CALLBACK_FLAG_READ_COMPLETE |
                            WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING;
// How much of a body is read ahead of the relay: two of its package chunks.
constexpr std::size_t readAhead = 1024 * 1024;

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

std::optional<std::uint64_t> number(std::wstring_view text) {
    std::string digits = narrow(text);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

std::wstring header(HINTERNET request, DWORD which) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    text.resize(bytes / sizeof(wchar_t));
    return text;
}

// One exchange, shared by the request object (on its executor), the request's thread
// and WinHTTP's callbacks. The callbacks hold it until WinHTTP says the handle is
// closing, so what a pending call writes into, the read-ahead buffer included, lives
// as long as the call.
struct exchangeState {
    exchangeState(asio::any_io_executor executor, std::shared_ptr<store> from, HINTERNET request,
                  std::chrono::steady_clock::time_point deadline)
        : changed(executor, 1), from(std::move(from)), request(request), deadline(deadline) {}

    // Wakes the request object when the thread has something new for it.
    asio::experimental::concurrent_channel<void(error_code)> changed;
    const std::shared_ptr<store> from; // the session outlives its requests
    const HINTERNET request;           // used and closed by the request's thread alone
    const std::chrono::steady_clock::time_point deadline;
    DWORD_PTR context = 0;             // what the callbacks are given: a holder of this

    std::mutex mu;
    std::condition_variable wake; // wakes the request's thread
    // From the request object.
    error_code stopped;
    bool bodyWanted = false;
    // From WinHTTP's callbacks.
    bool completed = false;
    DWORD result = 0;
    error_code callFailed;
    // From the request's thread.
    std::optional<upstreamHead> head;
    error_code failed;
    bool ended = false;
    std::vector<char> ahead; // a ring: `held` bytes from `first`
    std::size_t first = 0;
    std::size_t held = 0;

    // Tells the request object, wherever it waits, to look again.
    void tell() { changed.try_send(error_code{}); }
};

void CALLBACK notify(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* holder = reinterpret_cast<std::shared_ptr<exchangeState>*>(context);
    if (!holder) return; // the session's and the connection's own callbacks
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // Nothing more comes for this request, and no call of it is pending.
        delete holder;
        return;
    }
    auto* state = holder->get();
    std::lock_guard lock(state->mu);
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        state->result = 0;
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state->result = *static_cast<DWORD*>(info);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state->result = length;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        state->callFailed = winhttpError(static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
        break;
    default:
        return;
    }
    state->completed = true;
    state->wake.notify_all();
}

// The request's thread: the exchange, then the close of its handle.
class exchangeThread {
public:
    explicit exchangeThread(std::shared_ptr<exchangeState> state) : state_(std::move(state)) {}

    void operator()() {
        error_code ec = run();
        {
            std::lock_guard lock(state_->mu);
            state_->failed = state_->stopped ? state_->stopped : ec;
        }
        state_->tell();
        // Closing aborts what is pending.
        WinHttpCloseHandle(state_->request);
    }

private:
    error_code run() {
        auto& s = *state_;
        auto ec = call([&] {
            return WinHttpSendRequest(s.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                      s.context);
        });
        if (!ec) ec = call([&] { return WinHttpReceiveResponse(s.request, nullptr); });
        if (ec) return ec;
        upstreamHead h;
        h.status = static_cast<unsigned>(number(header(s.request, WINHTTP_QUERY_STATUS_CODE)).value_or(0));
        if (header(s.request, WINHTTP_QUERY_TRANSFER_ENCODING).empty())
            h.length = number(header(s.request, WINHTTP_QUERY_CONTENT_LENGTH));
        h.type = narrow(header(s.request, WINHTTP_QUERY_CONTENT_TYPE));
        auto length = h.length;
        {
            std::lock_guard lock(s.mu);
            s.head = std::move(h);
        }
        s.tell();
        std::unique_lock lock(s.mu);
        if (!waitUntil(lock, [&] { return s.bodyWanted; })) return {};
        s.ahead.resize(readAhead);
        lock.unlock();
        return readBody(length);
    }

    // Reads the body ahead while the buffer has room: only what WinHTTP has at hand,
    // so that a read never waits for more than the first byte.
    error_code readBody(std::optional<std::uint64_t> length) {
        auto& s = *state_;
        std::uint64_t received = 0;
        for (;;) {
            std::size_t at = 0;
            std::size_t room = 0;
            {
                std::unique_lock lock(s.mu);
                if (!waitUntil(lock, [&] { return s.held < s.ahead.size(); })) return {};
                at = (s.first + s.held) % s.ahead.size();
                room = std::min(s.ahead.size() - s.held, s.ahead.size() - at);
            }
            DWORD available = 0;
            auto ec = call([&] { return WinHttpQueryDataAvailable(s.request, nullptr); }, &available);
            DWORD got = 0;
            if (!ec && available > 0) {
                auto want = static_cast<DWORD>(std::min<std::size_t>(room, available));
                ec = call([&] { return WinHttpReadData(s.request, s.ahead.data() + at, want, nullptr); }, &got);
            }
            if (ec) return ec;
            if (got == 0) {
                std::lock_guard lock(s.mu);
                s.ended = true;
                // WinHTTP may end a body early when the connection drops.
                return length && received < *length ? beast::http::error::partial_message : error_code{};
            }
            received += got;
            {
                std::lock_guard lock(s.mu);
                s.held += got;
            }
            s.tell();
        }
    }

    // Starts one asynchronous WinHTTP call and waits for its callback, which may also
    // come before the call returns.
    template <class Start>
    error_code call(Start start, DWORD* result = nullptr) {
        auto& s = *state_;
        {
            std::lock_guard lock(s.mu);
            if (s.stopped) return s.stopped;
            s.completed = false;
            s.callFailed = {};
        }
        if (!start()) return lastError();
        std::unique_lock lock(s.mu);
        if (!waitUntil(lock, [&] { return s.completed; })) return s.stopped;
        if (result) *result = s.result;
        return s.callFailed;
    }

    // Waits for `ready`, the request object's stop or the deadline, which stops the
    // exchange; true for `ready`.
    template <class Ready>
    bool waitUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
        auto& s = *state_;
        if (!s.wake.wait_until(lock, s.deadline, [&] { return s.stopped || ready(); }))
            s.stopped = beast::error::timeout;
        return !s.stopped;
    }

    std::shared_ptr<exchangeState> state_;
};

class winhttpRequest final : public upstreamRequest {
public:
    explicit winhttpRequest(std::shared_ptr<exchangeState> state) : state_(std::move(state)) {}

    ~winhttpRequest() override {
        stop(asio::error::operation_aborted);
        if (!started_) WinHttpCloseHandle(state_->request); // nothing of it is pending
    }

    asio::awaitable<upstreamHead> head(error_code& ec) override {
        try {
            std::thread(exchangeThread(state_)).detach();
            started_ = true;
        } catch (const std::system_error& failure) {
            ec = failure.code();
            co_return upstreamHead{};
        }
        for (;;) {
            {
                std::lock_guard lock(state_->mu);
                if (state_->head) co_return *state_->head;
                ec = state_->failed;
                if (ec || state_->stopped) {
                    if (!ec) ec = state_->stopped;
                    co_return upstreamHead{};
                }
            }
            co_await state_->changed.async_receive(step);
        }
    }

    asio::awaitable<std::size_t> read(asio::mutable_buffer into, error_code& ec) override {
        if (into.size() == 0) co_return 0;
        for (;;) {
            {
                std::lock_guard lock(state_->mu);
                ec = state_->stopped;
                if (ec) co_return 0;
                if (state_->held > 0) co_return take(into);
                ec = state_->failed;
                if (ec || state_->ended) co_return 0;
                if (!state_->bodyWanted) {
                    state_->bodyWanted = true;
                    state_->wake.notify_all();
                }
            }
            co_await state_->changed.async_receive(step);
        }
    }

    void cancel() override { stop(asio::error::operation_aborted); }

private:
    // Copies what the buffer holds, as far as `into` takes it; under the lock.
    std::size_t take(asio::mutable_buffer into) {
        auto& s = *state_;
        std::size_t n = std::min(into.size(), s.held);
        std::size_t firstPart = std::min(n, s.ahead.size() - s.first);
        std::memcpy(into.data(), s.ahead.data() + s.first, firstPart);
        std::memcpy(static_cast<char*>(into.data()) + firstPart, s.ahead.data(), n - firstPart);
        s.first = (s.first + n) % s.ahead.size();
        s.held -= n;
        s.wake.notify_all();
        return n;
    }

    // Ends the exchange for `why`: the request's thread closes the handle, which aborts
    // what is pending, and a read waiting here returns.
    void stop(error_code why) {
        {
            std::lock_guard lock(state_->mu);
            if (state_->stopped) return;
            state_->stopped = why;
            state_->wake.notify_all();
        }
        state_->tell();
    }

    std::shared_ptr<exchangeState> state_;
    bool started_ = false;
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
        handle request(WinHttpOpenRequest(from_->connection.get(), L"GET", path->c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE));
        if (!request) return nullptr;
        // No cookies, no credentials, no redirects, and the body as the store sent it.
        auto block = headerBlock(headers);
        bool ok = setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                            WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION) &&
                  setOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) &&
                  setOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH) &&
                  WinHttpAddRequestHeaders(request.get(), block.c_str(), static_cast<DWORD>(block.size()),
                                           WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        if (!ok) return nullptr;
        auto deadline = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(limit, upstreamLimit);
        auto state = std::make_shared<exchangeState>(executor, from_, request.get(), deadline);
        // From here on the callbacks hold the exchange, until the handle closes.
        auto* holder = new std::shared_ptr<exchangeState>(state);
        state->context = reinterpret_cast<DWORD_PTR>(holder);
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &holder, sizeof holder)) {
            delete holder;
            return nullptr;
        }
        request.release();
        return std::make_shared<winhttpRequest>(std::move(state));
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
