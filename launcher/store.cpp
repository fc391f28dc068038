#include "store.hpp"

namespace lumora {

// Placeholders until the relay is built: nothing is relayed yet.
asio::awaitable<void> catalog(app&, exchange& ex)
{
    co_await ex.fail(http::status::not_found, "404 page not found");
}

asio::awaitable<void> asset(app&, exchange& ex)
{
    co_await ex.fail(http::status::not_found, "404 page not found");
}

}  // namespace lumora
