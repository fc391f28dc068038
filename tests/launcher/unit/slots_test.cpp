// The counting semaphore of the store relays.
#include "slots.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace lumora {
namespace {

namespace asio = boost::asio;

// Starts a take on `io`; `result` is set when it ends.
void startTake(asio::io_context& io, slots& s, asio::cancellation_slot cancel, std::optional<bool>& result)
{
    asio::co_spawn(io, [&s, cancel, &result]() -> asio::awaitable<void> {
        result = co_await s.take(cancel);
    }, asio::detached);
}

TEST(Slots, WaitsWhenFullAndGoesOnWhenASlotIsGivenBack)
{
    asio::io_context io;
    slots s(2);
    asio::cancellation_signal never;
    std::optional<bool> a, b, c;
    startTake(io, s, never.slot(), a);
    startTake(io, s, never.slot(), b);
    asio::cancellation_signal third;
    startTake(io, s, third.slot(), c);
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a, true);
    EXPECT_EQ(b, true);
    EXPECT_FALSE(c.has_value()) << "a third take got a slot of two";
    s.give();
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c, true);
}

TEST(Slots, ACancelledWaitTakesNothing)
{
    asio::io_context io;
    slots s(1);
    asio::cancellation_signal never, leave;
    std::optional<bool> first, waiting, later;
    startTake(io, s, never.slot(), first);
    startTake(io, s, leave.slot(), waiting);
    io.run_for(std::chrono::milliseconds(50));
    leave.emit(asio::cancellation_type::terminal);
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waiting, false);
    // The one slot, once given back, goes to the next take and not to the cancelled one.
    { slots::lease back(s); }
    startTake(io, s, never.slot(), later);
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(later, true);
}

}  // namespace
}  // namespace lumora
