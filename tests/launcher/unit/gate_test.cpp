// The gate's decision table, on requests sent over a loopback socket to an in-process
// server running the real sessions.
#include "app.hpp"
#include "gate.hpp"
#include "session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumora {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Not the port the test server listens on: clients connect to the ephemeral port but send this
// text as Host, which is what the state compares with. The request strings below repeat it
// literally and must change with it.
constexpr const char* address = "127.0.0.1:47629";

struct reply {
    unsigned status = 0;
    http::fields headers;
    std::string body;
};

// A server on an ephemeral loopback port whose state record expects `address` as Host.
class Gate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state must exist before the thread starts, since accept dereferences it for each
        // connection.
        state = newApp(address);
        listener.open(tcp::v4());
        listener.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        listener.listen();
        asio::co_spawn(io, accept(), asio::detached);
        runner = std::jthread([this] { io.run(); });
    }

    void TearDown() override
    {
        // The accept loop never ends by itself, so run() returns only when stopped. The join must
        // happen here: `state` is declared after `runner` and would be destroyed before the
        // thread's own destructor joined it, with sessions perhaps still using it.
        io.stop();
        runner.join();
    }

    asio::awaitable<void> accept()
    {
        for (;;) {
            // Each connection gets its own strand, so its handlers never run at the same time as
            // one another.
            auto socket = co_await listener.async_accept(asio::make_strand(io), asio::use_awaitable);
            auto executor = socket.get_executor();
            // The session is spawned rather than awaited, so the loop goes straight back to
            // accepting and a slow session does not block the next client.
            asio::co_spawn(executor, session(*state, open, std::move(socket)), asio::detached);
        }
    }

    // Sends `text` with "{token}" replaced by the session token and reads one reply.
    reply ask(std::string text)
    {
        // The search restarts from the beginning after each replacement, which ends only because
        // the secret does not contain the mark itself. The 7 below is the length of "{token}".
        for (auto at = text.find("{token}"); at != text.npos; at = text.find("{token}"))
            text.replace(at, 7, state->secret);
        // Every call opens its own connection and closes it on return, so no row of the table
        // depends on what an earlier one left behind.
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(listener.local_endpoint());
        asio::write(socket, asio::buffer(text));
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Beast limits a response body to 8 MB by default; the higher limit keeps a large page
        // from failing the read.
        parser.body_limit(64 * 1024 * 1024);
        parser.skip(text.starts_with("HEAD "));
        http::read(socket, buffer, parser);
        auto res = parser.release();
        reply r{res.result_int(), {}, res.body()};
        // Fields are copied by their text name, because names such as X-Lumora-Version have no
        // constant in Beast's field list.
        for (const auto& f : res)
            r.headers.insert(f.name_string(), f.value());
        return r;
    }

    // Outlives the context, which drops the sessions holding seats in it.
    connections open;
    asio::io_context io;
    tcp::acceptor listener{io};
    std::jthread runner;
    std::unique_ptr<app> state;
};

// A missing header reads as an empty string, so absence fails the same comparison as a wrong
// value. `why` names the request that failed.
void expectGateHeaders(const reply& r, const std::string& why)
{
    EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff") << why;
    EXPECT_EQ(r.headers["X-Frame-Options"], "DENY") << why;
    EXPECT_EQ(r.headers["Referrer-Policy"], "no-referrer") << why;
    EXPECT_EQ(r.headers["Cache-Control"], "no-store") << why;
    EXPECT_EQ(r.headers["Cross-Origin-Resource-Policy"], "same-origin") << why;
}

struct outcome {
    const char* fault;  // what the row catches
    const char* request;
    unsigned status;
    // An empty string is still compared and demands an empty body; only nullptr skips the check.
    const char* body;   // nullptr: not checked (the page)
    bool touches;       // counts as activity
};

// Near-identical rows fix the order of the checks. "/nothing" without a token gets 403 while
// "/store/" with one gets 404, so a caller without the token cannot learn which paths exist. The
// encoded slash gets 400 even with a valid token. Activity is counted for GET / and for requests
// that pass the token check, including the 404, but not for HEAD /, /status, /favicon.ico or a
// refusal.
const outcome table[] = {
    {"page not served", "GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 200, nullptr, true},
    {"HEAD / keeps the launcher alive", "HEAD / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 200, "", false},
    {"host name accepted", "GET / HTTP/1.1\r\nHost: localhost:47629\r\n\r\n", 400, "Bad request\n", false},
    {"host without port accepted", "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400, "Bad request\n", false},
    {"missing host accepted", "GET /status HTTP/1.0\r\n\r\n", 400, "Bad request\n", false},
    {"second host accepted", "GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nHost: evil\r\n\r\n", 400, "Bad request\n", false},
    {"query on / accepted", "GET /?x=1 HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 400, "Bad request\n", false},
    {"query on /status accepted", "GET /status?x HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 400, "Bad request\n", false},
    {"encoded slash accepted", "GET /store%2Fcatalog HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Lumora-Session: {token}\r\n\r\n", 400, "Bad request\n", false},
    {"needless escape accepted", "GET /%41 HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 400, "Bad request\n", false},
    {"malformed escape accepted", "GET /%zz HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 400, "Bad request\n", false},
    {"absolute form accepted", "GET http://127.0.0.1:47629/ HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 400, "Bad request\n", false},
    {"POST accepted", "POST / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nContent-Length: 0\r\n\r\n", 405, "GET only\n", false},
    {"OPTIONS accepted", "OPTIONS /status HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 405, "GET only\n", false},
    {"method matched without case", "get / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 405, "GET only\n", false},
    {"favicon needs a token", "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 204, "", false},
    {"status needs a token", "HEAD /status HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 204, "", false},
    {"alive refused with the token", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Lumora-Session: {token}\r\n\r\n", 204, "", true},
    {"own origin refused", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nOrigin: http://127.0.0.1:47629\r\nX-Lumora-Session: {token}\r\n\r\n", 204, "", true},
    {"alive without token accepted", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 403, "Forbidden\n", false},
    {"longer token accepted", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Lumora-Session: {token}0\r\n\r\n", 403, "Forbidden\n", false},
    {"token prefix accepted", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Lumora-Session: 0{token}\r\n\r\n", 403, "Forbidden\n", false},
    {"origin null accepted", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nOrigin: null\r\nX-Lumora-Session: {token}\r\n\r\n", 403, "Forbidden\n", false},
    {"origin with slash accepted", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nOrigin: http://127.0.0.1:47629/\r\nX-Lumora-Session: {token}\r\n\r\n", 403, "Forbidden\n", false},
    {"foreign origin accepted", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nOrigin: https://127.0.0.1:47629\r\nX-Lumora-Session: {token}\r\n\r\n", 403, "Forbidden\n", false},
    {"unknown path found", "GET /store/ HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Lumora-Session: {token}\r\n\r\n", 404, "404 page not found\n", true},
    {"unknown path answered before the token", "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n", 403, "Forbidden\n", false},
    {"unreadable request line dropped", "GARBAGE\r\n\r\n", 400, "Bad request\n", false},
};

TEST_F(Gate, AnswersEveryRowOfTheOutcomeTable)
{
    for (const auto& row : table) {
        // Zeroed before each request, so any non-zero value afterwards was written while this row
        // was served.
        state->last.store(0);
        auto r = ask(row.request);
        EXPECT_EQ(r.status, row.status) << row.fault;
        if (row.body)
            EXPECT_EQ(r.body, row.body) << row.fault;
        if (r.status >= 400)
            EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8") << row.fault;
        // Checked for every row, refusals and the unreadable request line included, so no reply
        // path may leave out the common headers.
        expectGateHeaders(r, row.fault);
        EXPECT_EQ(state->last.load() != 0, row.touches) << row.fault;
    }
}

TEST_F(Gate, ServesThePageWithItsHeaders)
{
    for (const char* method : {"GET", "HEAD"}) {
        auto r = ask(std::string(method) + " / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n");
        EXPECT_EQ(r.headers["Content-Type"], "text/html; charset=utf-8") << method;
        EXPECT_EQ(r.headers["Content-Security-Policy"], "frame-ancestors 'none'") << method;
        // HEAD must announce the same length as GET although it sends no body.
        EXPECT_EQ(r.headers["Content-Length"], std::to_string(state->html.size())) << method;
    }
    EXPECT_EQ(ask("GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n").body, state->html);
    EXPECT_EQ(ask("GET /status HTTP/1.1\r\nHost: 127.0.0.1:47629\r\n\r\n").headers["X-Lumora-Version"], "1.3");
}

TEST_F(Gate, RefusesAnOversizedHeaderBlockInTheGateForm)
{
    // The 40000-byte field makes the header block too large to be read in full, so the reply comes
    // from the error path. It must still carry the gate's headers.
    auto r = ask("GET / HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n");
    EXPECT_EQ(r.status, 431u);
    expectGateHeaders(r, "oversized header");
}

TEST_F(Gate, LowersTheInFlightCounterWhenTheRelayReturns)
{
    // The reply is ignored on purpose: whether the store can be reached does not matter, only that
    // the relay has ended and given its count back.
    ask("GET /store/catalog HTTP/1.1\r\nHost: 127.0.0.1:47629\r\nX-Lumora-Session: {token}\r\n\r\n");
    // The server lowers the counter on its own thread once the reply is written,
    // which may be just after the client has read it.
    for (int i = 0; i < 200 && state->count.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above stops at zero or after 200 waits of 10 ms, about two seconds. This check is
    // what fails if the counter never comes down.
    EXPECT_EQ(state->count.load(), 0);
}

TEST(SameToken, ComparesWholeStrings)
{
    // The unequal pairs differ in the last character, in length and by being empty, so a
    // comparison that stops at the shorter string would fail here.
    EXPECT_TRUE(sameToken("abc", "abc"));
    EXPECT_FALSE(sameToken("abd", "abc"));
    EXPECT_FALSE(sameToken("ab", "abc"));
    EXPECT_FALSE(sameToken("", "abc"));
}

}  // namespace
}  // namespace lumora
