// The store client on Windows: WinHTTP with the system's TLS and certificate store.
// Each request runs on a thread of its own, which makes WinHTTP's blocking calls,
// reads the body ahead into a buffer it shares with the request object, and closes
// the handle when the exchange ends or the request object stops it. The page's I/O
// threads only copy from that buffer, so none of them ever waits inside WinHTTP.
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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumora::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

constexpr auto step = asio::as_tuple(asio::use_awaitable);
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

// One exchange, shared by the request object (on its executor) and the request's
// thread, which holds it to its end: what a blocked call writes into, the read-ahead
// buffer, lives as long as the call, even when the request object is gone.
struct exchangeState {
    exchangeState(asio::any_io_executor executor, std::shared_ptr<store> from, HINTERNET request,
                  std::chrono::steady_clock::time_point deadline)
        : changed(executor, 1), from(std::move(from)), request(request), deadline(deadline) {}

    // Wakes the request object when the thread has something new for it.
    asio::experimental::concurrent_channel<void(error_code)> changed;
    const std::shared_ptr<store> from; // the session outlives its requests
    // Used and closed by the request's thread alone, so that a handle value is never
    // used after its close (WinHTTP hands closed values out again).
    const HINTERNET request;
    const std::chrono::steady_clock::time_point deadline;

    std::mutex mu;
    std::condition_variable wake; // wakes the request's thread
    // From the request object.
    error_code stopped;
    bool bodyWanted = false;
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
        WinHttpCloseHandle(state_->request);
    }

private:
    error_code run() {
        auto& s = *state_;
        auto ec = call([&] {
            return WinHttpSendRequest(s.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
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
            // Waits for the first byte; what WinHTTP has at hand then is read at once.
            DWORD available = 0;
            auto ec = call([&] { return WinHttpQueryDataAvailable(s.request, &available); });
            DWORD got = 0;
            if (!ec && available > 0) {
                auto want = static_cast<DWORD>(std::min<std::size_t>(room, available));
                ec = call([&] { return WinHttpReadData(s.request, s.ahead.data() + at, want, &got); });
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

    // One blocking WinHTTP call, unless the exchange was stopped; a stop that came
    // meanwhile is what the call ended with.
    template <class Call>
    error_code call(Call blocking) {
        auto& s = *state_;
        {
            std::lock_guard lock(s.mu);
            if (s.stopped) return s.stopped;
        }
        error_code ec = blocking() ? error_code{} : lastError();
        std::lock_guard lock(s.mu);
        return s.stopped ? s.stopped : ec;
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

// The threads that run the exchanges. One that finished an exchange waits for the next
// instead of ending, so that a thread is made only when every one made so far is busy.
class exchangeThreads {
public:
    // Runs `job` on an idle thread, or on a new one when none is idle.
    void run(std::function<void()> job) {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() <= idle_) {
            wake_.notify_one();
            return;
        }
        try {
            std::thread([this] { serve(); }).detach();
        } catch (...) {
            jobs_.pop_back();
            throw;
        }
    }

private:
    void serve() {
        std::unique_lock lock(mu_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            --idle_;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
};

// Made once and never destroyed: its threads wait on it to the end of the process.
exchangeThreads& threads() {
    static auto* made = new exchangeThreads;
    return *made;
}

class winhttpRequest final : public upstreamRequest, public std::enable_shared_from_this<winhttpRequest> {
public:
    winhttpRequest(asio::any_io_executor executor, std::shared_ptr<exchangeState> state)
        : state_(std::move(state)), timer_(executor) {}

    ~winhttpRequest() override {
        stop(asio::error::operation_aborted);
        if (!started_) WinHttpCloseHandle(state_->request); // no thread ever used it
    }

    asio::awaitable<upstreamHead> head(error_code& ec) override {
        // One deadline for the whole exchange, body included, even while the request's
        // thread waits inside WinHTTP.
        timer_.expires_at(state_->deadline);
        timer_.async_wait([weak = weak_from_this()](error_code waited) {
            if (auto self = weak.lock(); self && !waited) self->stop(beast::error::timeout);
        });
        try {
            threads().run(exchangeThread(state_));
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
            ec = co_await changed();
            if (ec) co_return upstreamHead{};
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
            ec = co_await changed();
            if (ec) co_return 0;
        }
    }

    void cancel() override { stop(asio::error::operation_aborted); }

private:
    // Waits for the request's thread to tell something new; fails only when the wait
    // itself is cancelled.
    asio::awaitable<error_code> changed() {
        auto [ec] = co_await state_->changed.async_receive(step);
        co_return ec ? error_code(asio::error::operation_aborted) : error_code{};
    }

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

    // Ends the exchange for `why`: a read waiting here returns at once, and the
    // request's thread closes the handle as soon as its call returns.
    void stop(error_code why) {
        {
            std::lock_guard lock(state_->mu);
            if (state_->stopped) return;
            state_->stopped = why;
            state_->wake.notify_all();
        }
        timer_.cancel();
        state_->tell();
    }

    std::shared_ptr<exchangeState> state_;
    asio::steady_timer timer_;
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
                            WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION |
                                WINHTTP_DISABLE_KEEP_ALIVE) &&
                  setOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER) &&
                  setOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH) &&
                  WinHttpAddRequestHeaders(request.get(), block.c_str(), static_cast<DWORD>(block.size()),
                                           WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        if (!ok) return nullptr;
        auto deadline = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(limit, upstreamLimit);
        auto state = std::make_shared<exchangeState>(executor, from_, request.release(), deadline);
        return std::make_shared<winhttpRequest>(executor, std::move(state));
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
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!made->session) return nullptr;
    // The request's own deadline ends it; WinHTTP's step time-outs never come first, and
    // bound how long a request's thread may stay in one call after that.
    auto most = static_cast<int>(std::chrono::milliseconds(upstreamLimit).count());
    if (!WinHttpSetTimeouts(made->session.get(), most, most, most, most)) return nullptr;
    made->connection.reset(WinHttpConnect(made->session.get(), host->c_str(), static_cast<INTERNET_PORT>(port), 0));
    if (!made->connection) return nullptr;
    return std::make_unique<winhttpClient>(std::move(made));
}

} // namespace lumora::platform
