/*
 * Asks the port one HTTP question on a private event loop, blocking the caller until the answer is
 * judged. Errors leave the coroutine as exceptions, and its completion handler turns them into
 * false.
 */
#include "probe.hpp"

#include "gate.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <string>

namespace lumora {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto probeTime = std::chrono::seconds(2);

// The host is taken by value so that its text lives in the coroutine frame across suspensions.
asio::awaitable<bool> ask(std::string host, unsigned short port)
{
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    // One deadline for the whole exchange: connecting, asking and reading the answer.
    auto deadline = std::chrono::steady_clock::now() + probeTime;
    // The time is absolute: a connect that takes 1.5 s leaves 0.5 s for the write and the read
    // together.
    stream.expires_at(deadline);
    // Only a numeric IPv4 address parses; "localhost" would throw and count as no instance.
    co_await stream.async_connect(tcp::endpoint(asio::ip::make_address_v4(host), port),
                                  asio::use_awaitable);
    http::request<http::empty_body> req{http::verb::get, "/status", 11};
    req.set(http::field::host, host + ":" + std::to_string(port));
    req.set(http::field::user_agent, std::string("Lumora/") + std::string(version));
    req.set(http::field::connection, "close");
    co_await http::async_write(stream, req, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
    const auto& res = parser.get();
    // A launcher of another version fails this test too, so handOver reports the address as taken.
    co_return res.result() == http::status::no_content && res["X-Lumora-Version"] == version;
}

}  // namespace

bool runningInstance(std::string_view host, unsigned short port)
{
    asio::io_context io;
    bool running = false;
    asio::co_spawn(io, ask(std::string(host), port), [&](std::exception_ptr failure, bool yes) {
        running = !failure && yes;
    });
    // Returns once the handler has run, so `running` is final and no longer referenced.
    io.run();
    return running;
}

}  // namespace lumora
