#pragma once
// The idle watchdog: closes the server once nobody has used the launcher for a while.
#include "app.hpp"
#include "server.hpp"

#include <boost/asio/awaitable.hpp>

namespace lumora {

boost::asio::awaitable<void> watchdog(app& state, server& srv);

}  // namespace lumora
