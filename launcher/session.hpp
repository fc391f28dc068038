#pragma once
// One HTTP/1.1 connection of the loopback server.
#include "app.hpp"
#include "connections.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace lumora {

// Serves the connection's requests one after the other, holding a seat in `open` meanwhile.
boost::asio::awaitable<void> session(app& state, connections& open, boost::asio::ip::tcp::socket socket);

}  // namespace lumora
