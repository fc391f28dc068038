#include "slots.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumora {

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
