// The reply forms the exchange gives handlers: streamed, HEAD, errors, and the
// cancellation when the page's connection goes away.
#include "exchange.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace lumora {
namespace {

using tcp = asio::ip::tcp;
using handler = std::function<asio::awaitable<void>(exchange&)>;

// Taken from the exchange just before it is destroyed, because the test looks at the result only
// after the handler has ended.
struct outcome {
    bool complete = false;
    bool gone = false;
};

// Serves one request with `handle` on a loopback socket and reports how the exchange ended.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, read back through local_endpoint(). Listening
        // starts here, so a client can connect before the accepting coroutine has run.
        listener.open(tcp::v4());
        listener.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        listener.listen();
    }

    std::future<outcome> serveOne(handler handle)
    {
        // set_value is not const and the lambda is not mutable, so the promise is held through a
        // shared pointer.
        auto done = std::make_shared<std::promise<outcome>>();
        auto result = done->get_future();
        asio::co_spawn(io, [this, handle, done]() -> asio::awaitable<void> {
            beast::tcp_stream stream(co_await listener.async_accept(asio::use_awaitable));
            beast::flat_buffer buffer;
            http::request_parser<http::empty_body> parser;
            co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
            outcome o;
            {
                // The inner block destroys the exchange while the stream and parser it was built
                // on still live, and before the promise is set. A test that gets the outcome
                // therefore knows the exchange is gone.
                exchange ex(stream, parser.get(), true);
                co_await handle(ex);
                o = {ex.complete(), ex.gone()};
            }
            done->set_value(o);
        }, asio::detached);
        // The coroutine is queued before the thread starts; otherwise run() would find no work and
        // return at once.
        runner = std::jthread([this] { io.run(); });
        return result;
    }

    http::response<http::string_body> ask(const std::string& text, tcp::socket& socket)
    {
        socket.connect(listener.local_endpoint());
        asio::write(socket, asio::buffer(text));
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // A HEAD reply may declare a length but carries no body. Without skip the read would wait
        // for bytes that never come.
        parser.skip(text.starts_with("HEAD "));
        http::read(socket, buffer, parser);
        return parser.release();
    }

    asio::io_context io;
    tcp::acceptor listener{io};
    asio::io_context client;
    // A member rather than a local of ask, so the connection stays open after the reply is read
    // and the server sees no early close. Only blocking calls use it, so the client context is
    // never run.
    tcp::socket socket{client};
    // Declared last and so destroyed first: its destructor joins the thread before the context and
    // the acceptor go away.
    std::jthread runner;
};

asio::awaitable<void> streamAbcdef(exchange& ex)
{
    auto failed = co_await ex.start(http::status::ok);
    if (failed)
        co_return;
    // The explicit size 3 keeps the terminating zero of the literal out of the body.
    co_await ex.write(asio::buffer("abc", 3));
    co_await ex.write(asio::buffer("def", 3));
    co_await ex.finish();
}

TEST_F(Exchange, StreamsABodyOfUnknownLengthChunked)
{
    auto done = serveOne(streamAbcdef);
    auto res = ask("GET / HTTP/1.1\r\nHost: h\r\n\r\n", socket);
    EXPECT_TRUE(res.chunked());
    EXPECT_EQ(res.body(), "abcdef");
    EXPECT_TRUE(done.get().complete);
}

TEST_F(Exchange, SendsOnlyTheHeaderForHead)
{
    auto done = serveOne([](exchange& ex) -> asio::awaitable<void> {
        ex.res().set(http::field::content_length, "6");
        co_await streamAbcdef(ex);
    });
    auto res = ask("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n", socket);
    EXPECT_EQ(res[http::field::content_length], "6");
    EXPECT_TRUE(done.get().complete);
    // Nothing but the header came: the next bytes would be a second reply.
    socket.non_blocking(true);
    char extra;
    beast::error_code ec;
    // The handler has already ended, so anything it sent late would show here. The error is not
    // checked: would-block and a closed connection both count as 0 bytes.
    EXPECT_EQ(socket.read_some(asio::buffer(&extra, 1), ec), 0u);
}

TEST_F(Exchange, LeavesABodyShorterThanDeclaredIncomplete)
{
    auto done = serveOne([](exchange& ex) -> asio::awaitable<void> {
        // Ten bytes are declared but "abc" and "def" make only six. The test does not use ask,
        // whose read would throw on the cut-off body.
        ex.res().set(http::field::content_length, "10");
        co_await streamAbcdef(ex);
    });
    socket.connect(listener.local_endpoint());
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: h\r\n\r\n")));
    EXPECT_FALSE(done.get().complete) << "a cut-short body would be taken for a whole reply";
}

TEST_F(Exchange, ErrorRepliesDropAStaleContentLength)
{
    auto done = serveOne([](exchange& ex) -> asio::awaitable<void> {
        // If 999 survived, the client would wait for 999 bytes while "Unavailable" and its line
        // feed make 12.
        ex.res().set(http::field::content_length, "999");
        ex.res().set(http::field::content_type, "image/png");
        co_await ex.fail(http::status::bad_gateway, "Unavailable");
    });
    auto res = ask("GET / HTTP/1.1\r\nHost: h\r\n\r\n", socket);
    EXPECT_EQ(res.result_int(), 502u);
    EXPECT_EQ(res.body(), "Unavailable\n");
    EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
    EXPECT_TRUE(done.get().complete);
}

TEST_F(Exchange, CancelsTheHandlerWhenThePageGoesAway)
{
    auto done = serveOne([](exchange& ex) -> asio::awaitable<void> {
        ex.watch();
        // Thirty seconds is well beyond the five the test waits, so only the cancellation can end
        // the handler in time.
        asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::seconds(30));
        // as_tuple returns the abort as a value. As an exception it would leave the handler and
        // the outcome would never be set.
        co_await wait.async_wait(asio::bind_cancellation_slot(
            ex.cancelled(), asio::as_tuple(asio::use_awaitable)));
    });
    socket.connect(listener.local_endpoint());
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: h\r\n\r\n")));
    socket.close();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the handler ran on after its page went away";
    auto o = done.get();
    EXPECT_TRUE(o.gone);
    EXPECT_FALSE(o.complete);
}

TEST_F(Exchange, KeepsWatchingQuietWhenTheNextRequestArrivesEarly)
{
    auto done = serveOne([](exchange& ex) -> asio::awaitable<void> {
        ex.watch();
        // Nothing should cancel this wait; its 200 ms give the watch time to meet the second
        // request.
        asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
        co_await wait.async_wait(asio::bind_cancellation_slot(
            ex.cancelled(), asio::as_tuple(asio::use_awaitable)));
        co_await ex.send(http::status::no_content);
    });
    // Both requests go out in one write, but serveOne answers only the first. The socket stays
    // open, so a true `gone` could only come from misreading the extra bytes.
    std::string two = "GET / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n";
    auto res = ask(two, socket);
    EXPECT_EQ(res.result_int(), 204u);
    auto o = done.get();
    EXPECT_FALSE(o.gone) << "a pipelined request was taken for a closed connection";
    EXPECT_TRUE(o.complete);
}

}  // namespace
}  // namespace lumora
