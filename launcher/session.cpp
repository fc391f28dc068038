#include "session.hpp"

#include "exchange.hpp"
#include "gate.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <string_view>

namespace lumora {

namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

constexpr auto headerRead = 8s;       // to read one request's headers
constexpr auto keepAliveIdle = 35s;   // between two requests on one connection
// The request line and every header line, each with its line end.
constexpr std::uint32_t maxHeader = 32768;
// The parser's own limit counts differently; this one only stops a reader that runs far past it.
constexpr std::uint32_t parserHeaderLimit = maxHeader + 1024;
constexpr auto lingerTime = 1s;       // to drain what the client still sends before closing
constexpr std::size_t lingerBytes = 256 * 1024;

constexpr auto asTuple = asio::as_tuple(asio::use_awaitable);

// Waits for the first byte of the next request on a kept-alive connection.
asio::awaitable<bool> awaitNext(beast::tcp_stream& stream, beast::flat_buffer& buffer)
{
    if (buffer.size() > 0)
        co_return true;
    stream.expires_after(keepAliveIdle);
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), asTuple);
    buffer.commit(n);
    co_return !ec;
}

// The library's own refusals of a request it could not read, in the gate's reply form.
asio::awaitable<void> refuse(beast::tcp_stream& stream, beast::error_code why)
{
    bool large = why == http::error::header_limit;
    http::response<http::string_body> reply;
    reply.result(large ? http::status::request_header_fields_too_large : http::status::bad_request);
    secure(reply);
    plainError(reply);
    reply.body() = large ? "Request header too large\n" : "Bad request\n";
    reply.keep_alive(false);
    reply.prepare_payload();
    stream.expires_after(headerRead);
    co_await http::async_write(stream, reply, asTuple);
}

// Ends the connection without losing the reply: a close with unread input would reset
// the connection and could discard the reply before the client read it.
asio::awaitable<void> linger(beast::tcp_stream& stream)
{
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(lingerTime);
    char sink[4096];
    for (std::size_t drained = 0; !ec && drained < lingerBytes;) {
        std::size_t n;
        std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(sink), asTuple);
        drained += n;
    }
    stream.socket().close(ec);
}

// RFC 9112: a body framed by anything but a final chunked coding, or by a Content-Length
// beside a Transfer-Encoding, has no trustworthy end, and its bytes could pass for the
// next request.
bool framed(const http::request_header<>& req)
{
    auto [first, end] = req.equal_range(http::field::transfer_encoding);
    if (first == end)
        return true;
    return std::next(first) == end && beast::iequals(first->value(), "chunked") && req.version() == 11 &&
           req.count(http::field::content_length) == 0;
}

// Reads one request's headers and checks their size and the framing of the body.
asio::awaitable<beast::error_code> readHeader(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                              http::request_parser<http::empty_body>& parser)
{
    stream.expires_after(headerRead);
    parser.header_limit(parserHeaderLimit);
    // The body is never read, so its declared length needs no limit: the gate answers and
    // the connection closes.
    parser.body_limit(boost::none);
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, asTuple);
    if (ec == http::error::partial_message && parser.got_some())
        ec = http::error::bad_target;  // the client stopped in the middle of its headers
    // What was read ends in the empty line, which the limit does not count.
    if (!ec && n - 2 > maxHeader)
        ec = http::error::header_limit;
    if (!ec && !framed(parser.get()))
        ec = http::error::bad_transfer_encoding;
    co_return ec;
}

bool unreadable(beast::error_code ec)
{
    return ec.category() == beast::error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

asio::awaitable<void> session(app& state, connections& open, tcp::socket socket)
{
    beast::tcp_stream stream(std::move(socket));
    connections::seat seat(open, stream);
    beast::flat_buffer buffer;
    // The first request's headers are due within headerRead of the connection.
    for (bool first = true;; first = false) {
        seat.waiting();
        if (!first) {
            bool next = co_await awaitNext(stream, buffer);
            if (!next)
                co_return;
        }
        http::request_parser<http::empty_body> parser;
        auto ec = co_await readHeader(stream, buffer, parser);
        if (ec) {
            if (unreadable(ec)) {
                co_await refuse(stream, ec);
                co_await linger(stream);
            }
            co_return;
        }
        seat.busy();

        // A request body is never read: the reply then closes the connection.
        bool keepAlive = parser.get().keep_alive() && parser.is_done();
        bool complete;
        {
            exchange ex(stream, parser.get(), keepAlive);
            co_await serve(state, ex);
            complete = ex.complete();
            keepAlive = ex.keepAlive();
        }
        if (!complete || !keepAlive) {
            co_await linger(stream);
            co_return;
        }
    }
}

}  // namespace lumora
