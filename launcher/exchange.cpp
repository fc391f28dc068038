/*
 * Writes one HTTP reply, whole or streamed, and records whether all of it went out. fail and send
 * produce a whole reply; a streamed one needs start, then write for each chunk, then finish,
 * because prepare, run by start, creates the serializer the later calls use. Header fields must be
 * set before that point, since prepare picks the framing from Content-Length. The writes share one
 * deadline, and watch can meanwhile report that the peer has gone.
 */
#include "exchange.hpp"

#include "constants.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>

namespace lumora {

namespace {

using namespace std::chrono_literals;

constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

// To handle a request and write its whole reply: long enough for a package relay whose
// upstream gives up at 150 s.
constexpr auto replyTime = 170s;

bool carriesBody(http::status status)
{
    auto code = static_cast<unsigned>(status);
    return code >= 200 && code != 204 && code != 304;
}

}  // namespace

void plainError(http::response_header<>& headers)
{
    headers.set(http::field::content_type, "text/plain; charset=utf-8");
    headers.set("X-Content-Type-Options", "nosniff");
    // A length already set for another body would be taken by prepare as this reply's; send sets
    // the right one.
    headers.erase(http::field::content_length);
}

exchange::exchange(beast::tcp_stream& stream, const http::request_header<>& request, bool keepAlive)
    : stream_(stream),
      request_(request),
      target_(parseTarget(request.target())),
      head_(request.method_string() == "HEAD"),
      keepAlive_(keepAlive),
      deadline_(std::chrono::steady_clock::now() + replyTime)
{
    reply_.version(request.version());
}

exchange::~exchange()
{
    stopWatching();
}

void exchange::prepare(http::status status)
{
    reply_.result(status);
    if (auto length = reply_[http::field::content_length]; !length.empty()) {
        declared_ = std::stoull(std::string(length));
    } else if (carriesBody(status) && !head_) {
        if (reply_.version() >= 11)
            reply_.chunked(true);
        else
            keepAlive_ = false;  // an HTTP/1.0 body of unknown length ends with the connection
    }
    reply_.keep_alive(keepAlive_);
    serializer_.emplace(reply_);
}

asio::awaitable<void> exchange::fail(http::status status, std::string_view message)
{
    plainError(reply_);
    // The text lives in a member because the write suspends and the buffer must outlast it.
    text_.assign(message).push_back('\n');
    co_await send(status, text_);
}

asio::awaitable<void> exchange::send(http::status status, std::string_view body)
{
    // Set for HEAD too, so its header states the length that GET would send.
    if (carriesBody(status))
        reply_.content_length(body.size());
    prepare(status);
    if (!head_ && !body.empty()) {
        // The body type holds a mutable pointer, but the serializer only reads through it.
        reply_.body().data = const_cast<char*>(body.data());
        reply_.body().size = body.size();
        sent_ = body.size();
    }
    co_await put(false);
}

asio::awaitable<beast::error_code> exchange::start(http::status status)
{
    prepare(status);
    limitWrite();
    auto [ec, n] = co_await http::async_write_header(stream_, *serializer_, asTuple);
    // For HEAD the header is the whole reply; otherwise completion waits for finish.
    complete_ = !ec && head_;
    co_return ec;
}

asio::awaitable<beast::error_code> exchange::write(asio::const_buffer chunk)
{
    if (head_ || chunk.size() == 0)
        co_return beast::error_code{};
    // With 10 bytes declared and 8 sent, a chunk of 3 is refused before any of it is written, so
    // the peer never gets more than was announced.
    if (declared_ && sent_ + chunk.size() > *declared_)
        co_return beast::error_code(http::error::body_limit);
    reply_.body().data = const_cast<void*>(chunk.data());
    reply_.body().size = chunk.size();
    sent_ += chunk.size();
    co_return co_await put(true);
}

asio::awaitable<beast::error_code> exchange::finish()
{
    if (head_)
        co_return beast::error_code{};
    // A body shorter than its declared length cannot be finished; the connection ends.
    if (declared_ && sent_ != *declared_)
        co_return beast::error_code(http::error::partial_message);
    // No data together with more = false marks the end of the body; a chunked reply then gets its
    // closing chunk.
    reply_.body().data = nullptr;
    reply_.body().size = 0;
    co_return co_await put(false);
}

void exchange::limitWrite()
{
    // With 5 s of the reply time left and a longer stall limit, the write gets 5 s.
    stream_.expires_at(std::min(std::chrono::steady_clock::now() + build::writeStall, deadline_));
}

asio::awaitable<beast::error_code> exchange::put(bool more)
{
    reply_.body().more = more;
    // Piece by piece, so that the stall limit counts from the last progress.
    beast::error_code ec;
    while (!ec && !serializer_->is_done()) {
        limitWrite();
        std::size_t n;
        std::tie(ec, n) = co_await http::async_write_some(stream_, *serializer_, asTuple);
    }
    // The serializer reports need_buffer once it has used up the chunk and expects another;
    // between chunks that is success.
    if (ec == http::error::need_buffer)
        ec = {};
    if (!more)
        complete_ = !ec;
    co_return ec;
}

void exchange::watch()
{
    watching_ = std::make_shared<bool>(true);
    stream_.socket().async_wait(
        asio::socket_base::wait_read, [this, alive = watching_](beast::error_code ec) {
            // A cancelled wait still runs its handler, possibly after the exchange is destroyed,
            // so the shared flag is tested before any member is touched.
            if (!*alive)
                return;
            if (!ec) {
                // Readable means either data or a closed connection. Peeking tells them apart
                // without taking the byte from the next request.
                char byte;
                auto n = stream_.socket().receive(
                    asio::buffer(&byte, 1), asio::socket_base::message_peek, ec);
                if (!ec && n > 0)
                    return;  // the next request came early; it stays queued for later
            }
            *alive = false;
            // Set before the signal, so code resumed by the cancellation already sees gone() as
            // true.
            gone_ = true;
            signal_.emit(asio::cancellation_type::terminal);
        });
}

void exchange::stopWatching()
{
    if (!watching_ || !*watching_)
        return;
    *watching_ = false;
    // cancel ends every pending operation on the socket, so it is reached only while the watch is
    // still marked active.
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
}

}  // namespace lumora
