#pragma once
// One request and its reply, as the gate and the store relay handle them.
#include "target.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Note for every coroutine here: GCC 12 miscompiles a co_await that stands in the condition
// of an if or while (`if (co_await x)`, `if (a || !co_await x)`); the coroutine crashes.
// Await into a local first, then test it.

namespace lumora {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Gives `headers` the error-reply form: plain text, nosniff, no stale Content-Length.
void plainError(http::response_header<>& headers);

class exchange {
public:
    exchange(beast::tcp_stream& stream, const http::request_header<>& request, bool keepAlive);
    ~exchange();
    exchange(const exchange&) = delete;
    exchange& operator=(const exchange&) = delete;

    const http::request_header<>& req() const { return request_; }
    const target& where() const { return target_; }
    std::string_view path() const { return target_.path; }
    bool head() const { return head_; }

    // The reply's header; fill it before replying.
    http::response_header<>& res() { return reply_; }

    // A whole error reply: the status and `message` followed by a line feed, as plain text.
    asio::awaitable<void> fail(http::status status, std::string_view message);
    // A whole reply with `body` and its Content-Length (none for 204). HEAD sends no body.
    asio::awaitable<void> send(http::status status, std::string_view body = {});

    // A streamed reply: the header, then body chunks, then finish. Without a Content-Length
    // in res() the body is sent chunked. For HEAD only the header goes out.
    asio::awaitable<beast::error_code> start(http::status status);
    asio::awaitable<beast::error_code> write(asio::const_buffer chunk);
    asio::awaitable<beast::error_code> finish();

    // Watches the page's connection while a store handler runs: when it goes away,
    // cancelled() fires a terminal cancellation. Bind one operation at a time to it with
    // asio::bind_cancellation_slot.
    void watch();
    asio::cancellation_slot cancelled() { return signal_.slot(); }
    bool gone() const { return gone_; }

    // True once a whole reply went out, so the connection may carry another request.
    bool complete() const { return complete_; }
    bool keepAlive() const { return keepAlive_; }

private:
    void prepare(http::status status);
    // Gives the next write the stall limit, within the whole reply's deadline.
    void limitWrite();
    asio::awaitable<beast::error_code> put(bool more);
    void stopWatching();

    beast::tcp_stream& stream_;
    const http::request_header<>& request_;
    target target_;
    bool head_;
    bool keepAlive_;
    std::chrono::steady_clock::time_point deadline_;
    http::response<http::buffer_body> reply_;
    std::optional<http::response_serializer<http::buffer_body>> serializer_;
    std::string text_;
    std::optional<std::uint64_t> declared_;
    std::uint64_t sent_ = 0;
    bool complete_ = false;
    bool gone_ = false;
    asio::cancellation_signal signal_;
    std::shared_ptr<bool> watching_;
};

}  // namespace lumora
