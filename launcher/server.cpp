#include "server.hpp"

#include "log.hpp"
#include "session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <thread>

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

server::server(asio::io_context& io, tcp::acceptor& listener, app& state, unsigned threads)
    : io_(io), listener_(listener), state_(state)
{
    for (unsigned i = 1; i < threads; ++i)
        workers_.push_back(std::make_unique<asio::io_context>(1));
}

error server::serve()
{
    asio::co_spawn(io_, accept(), asio::detached);
    std::vector<std::jthread> pool;
    for (auto& worker : workers_) {
        pool.emplace_back([&context = *worker] {
            auto busy = asio::make_work_guard(context);
            context.run();
        });
    }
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
    // Stopping the contexts drops every session at once; their owner then destroys them.
    io_.stop();
    for (auto& worker : workers_)
        worker->stop();
}

asio::io_context& server::next()
{
    if (workers_.empty())
        return io_;
    auto& context = turn_ == 0 ? io_ : *workers_[turn_ - 1];
    turn_ = (turn_ + 1) % (workers_.size() + 1);
    return context;
}

asio::awaitable<void> server::accept()
{
    asio::steady_timer pause(io_);
    for (;;) {
        auto& context = next();
        auto [ec, socket] = co_await listener_.async_accept(context, asio::as_tuple(asio::use_awaitable));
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
        asio::co_spawn(context, session(state_, std::move(socket)), report);
    }
}

}  // namespace lumora
