#pragma once
// The loopback request gate: the single handler of every request.
#include "app.hpp"
#include "exchange.hpp"

#include <boost/asio/awaitable.hpp>

namespace lumora {

inline constexpr std::string_view version = "1.3";

// The five headers every reply of the gate carries.
void secure(http::response_header<>& headers);

// Constant-time comparison of a presented token with the secret.
bool sameToken(std::string_view presented, std::string_view secret);

asio::awaitable<void> serve(app& state, exchange& ex);

}  // namespace lumora
