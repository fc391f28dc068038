#include "server.hpp"

#include "log.hpp"
#include "session.hpp"
#include "watchdog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace lumora {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using namespace std::chrono_literals;

// Connections closed at once to make room, as a share of the capacity: a crowd that
// keeps coming is then let in quickly, and with it the page's request queued behind it.
constexpr std::size_t evictShare = 8;
// Closed at once when accepting finds no descriptor left and no capacity is known.
constexpr std::size_t evictBatch = 32;
// The wait before accepting again: short while closed connections free their descriptors,
// longer when nothing could be closed.
constexpr auto evictPause = 1ms;
constexpr auto retryPause = 100ms;

bool outOfDescriptors(const boost::system::error_code& ec)
{
    // ENFILE: the system's table is full, not only the process's.
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

// Out of memory for a moment, or the client gave up before it was accepted.
bool passing(const boost::system::error_code& ec)
{
    return ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == asio::error::connection_aborted || ec == asio::error::connection_reset;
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

server::server(unsigned threads, std::size_t capacity)
    : capacity_(capacity), batch_(capacity != 0 ? std::max<std::size_t>(capacity / evictShare, 1) : evictBatch)
{
    for (unsigned i = 1; i < threads; ++i)
        workers_.push_back(std::make_unique<asio::io_context>(1));
}

error server::serve(app& state)
{
    asio::co_spawn(io_, accept(state), asio::detached);
    asio::co_spawn(io_, watchdog(state, *this), asio::detached);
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

asio::awaitable<void> server::accept(app& state)
{
    asio::steady_timer pause(io_);
    for (;;) {
        auto& context = next();
        auto [ec, socket] = co_await listener_.async_accept(context, asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted)
            co_return;
        if (ec && (outOfDescriptors(ec) || passing(ec))) {
            // A fresh request, the page's own, gets the place of connections that only wait.
            bool evicted = outOfDescriptors(ec) && open_.evict(batch_) > 0;
            pause.expires_after(evicted ? evictPause : retryPause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        if (ec) {
            end(ec.message());
            co_return;
        }
        if (capacity_ != 0 && open_.size() >= capacity_)
            open_.evict(batch_);
        socket.set_option(tcp::no_delay(true), ec);
        asio::co_spawn(context, session(state, open_, std::move(socket)), report);
    }
}

}  // namespace lumora
