#pragma once
// One HTTP/1.1 connection of the loopback server.
#include "app.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace lumora {

boost::asio::awaitable<void> session(app& state, boost::asio::ip::tcp::socket socket);

}  // namespace lumora
