#pragma once
// The store relay: /store/catalog, /store/icon/ and /store/package/.
#include "app.hpp"
#include "exchange.hpp"

#include <boost/asio/awaitable.hpp>

namespace lumora {

asio::awaitable<void> catalog(app& state, exchange& ex);
asio::awaitable<void> asset(app& state, exchange& ex);

}  // namespace lumora
