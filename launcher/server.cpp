#include "server.hpp"

#include "log.hpp"
#include "session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace lumora {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Out of descriptors or memory for a moment: accepting resumes shortly after.
bool passing(const boost::system::error_code& ec)
{
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == asio::error::connection_reset;
}

void report(std::exception_ptr failure)
{
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        diag(std::string("Connection failed: ") + e.what());
    }
}

}  // namespace

error server::serve(unsigned threads)
{
    asio::co_spawn(io_, accept(), asio::detached);
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back([this] { io_.run(); });
    io_.run();
    pool.clear();
    std::lock_guard lock(mu_);
    return failure_;
}

void server::close()
{
    end(std::nullopt);
}

void server::end(error why)
{
    std::lock_guard lock(mu_);
    if (ended_)
        return;
    ended_ = true;
    failure_ = std::move(why);
    // Stopping the context drops every session at once; the caller then destroys them.
    io_.stop();
}

asio::awaitable<void> server::accept()
{
    asio::steady_timer pause(io_);
    for (;;) {
        auto [ec, socket] = co_await listener_.async_accept(
            asio::make_strand(io_), asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted)
            co_return;
        if (ec && passing(ec)) {
            pause.expires_after(std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        if (ec) {
            end(ec.message());
            co_return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto executor = socket.get_executor();
        asio::co_spawn(executor, session(state_, std::move(socket)), report);
    }
}

}  // namespace lumora
