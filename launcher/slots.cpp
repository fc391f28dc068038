#include "slots.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumora {

namespace {

// Completions run on the waiting task's own executor; the queue needs one of its own
// only for bookkeeping, and this one never runs anything.
asio::io_context& bookkeeping()
{
    static asio::io_context context{1};
    return context;
}

}  // namespace

slots::slots(std::size_t capacity) : queue_(bookkeeping().get_executor(), capacity) {}

asio::awaitable<bool> slots::take(asio::cancellation_slot cancel)
{
    auto [ec] = co_await queue_.async_send(
        boost::system::error_code{},
        asio::bind_cancellation_slot(cancel, asio::as_tuple(asio::use_awaitable)));
    co_return !ec;
}

void slots::give()
{
    queue_.try_receive([](boost::system::error_code) {});
}

}  // namespace lumora
