/*
 * Wakes at every build::idleTick, and closes the server and ends once state.count is zero and
 * state.last lies further back than build::idleLimit.
 */
#include "watchdog.hpp"

#include "constants.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace lumora {

namespace asio = boost::asio;

asio::awaitable<void> watchdog(app& state, server& srv)
{
    using namespace std::chrono;
    asio::steady_timer tick(co_await asio::this_coro::executor, build::idleTick);
    // The next deadline counts from the previous one, not from now, so late wake-ups don't add up;
    // `continue` passes through here too.
    for (;; tick.expires_at(tick.expiry() + build::idleTick)) {
        co_await tick.async_wait(asio::use_awaitable);
        // A store request in flight holds the exit off, however long it takes.
        if (state.count.load() != 0)
            continue;
        auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
        if (now - state.last.load() > build::idleLimit.count()) {
            srv.close();
            co_return;
        }
    }
}

}  // namespace lumora
