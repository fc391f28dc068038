/*
 * Takes a request through checks in a fixed order and then answers it or hands it to the store
 * relay. The protective headers go in first, so refusals carry them too. Host and target form come
 * next, then the method. The page, the icon and the status path answer without a token; everything
 * after them needs an acceptable Origin and the session token, and store requests are also counted
 * and watched while they run.
 */
#include "gate.hpp"

#include "store.hpp"

namespace lumora {

namespace {

constexpr std::string_view badRequest = "Bad request";
constexpr std::string_view getOnly = "GET only";
constexpr std::string_view forbidden = "Forbidden";
constexpr std::string_view notFound = "404 page not found";

// Exactly one Host header, byte for byte the listen address.
bool hostIs(const http::request_header<>& req, std::string_view address)
{
    auto [first, end] = req.equal_range(http::field::host);
    return first != end && std::next(first) == end && first->value() == address;
}

bool plainTarget(const target& t)
{
    return t.valid && t.scheme.empty() && t.rawPath.empty() && t.rawQuery.empty();
}

bool originAllowed(const http::request_header<>& req, std::string_view address)
{
    auto origin = req[http::field::origin];
    return origin.empty() ||
           (origin.size() == 7 + address.size() && origin.starts_with("http://") &&
            origin.substr(7) == address);
}

// Keeps the in-flight counter raised while a store request is inside the gate.
class inFlight {
public:
    explicit inFlight(app& state) : state_(state) { state_.count.fetch_add(1); }
    ~inFlight() { state_.count.fetch_sub(1); }
    inFlight(const inFlight&) = delete;
    inFlight& operator=(const inFlight&) = delete;

private:
    app& state_;
};

}  // namespace

void secure(http::response_header<>& headers)
{
    headers.set("X-Content-Type-Options", "nosniff");
    headers.set("X-Frame-Options", "DENY");
    headers.set("Referrer-Policy", "no-referrer");
    headers.set(http::field::cache_control, "no-store");
    headers.set("Cross-Origin-Resource-Policy", "same-origin");
}

bool sameToken(std::string_view presented, std::string_view secret)
{
    if (presented.size() != secret.size())
        return false;
    // Differences are gathered over the full length without an early exit, so the time taken does
    // not show where the first wrong character stands.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(presented[i] ^ secret[i]);
    return diff == 0;
}

asio::awaitable<void> serve(app& state, exchange& ex)
{
    auto& res = ex.res();
    secure(res);
    const auto& req = ex.req();
    if (!hostIs(req, state.address) || !plainTarget(ex.where()))
        co_return co_await ex.fail(http::status::bad_request, badRequest);
    if (auto method = req.method_string(); method != "GET" && method != "HEAD")
        co_return co_await ex.fail(http::status::method_not_allowed, getOnly);

    auto path = ex.path();
    if (path == "/") {
        res.set(http::field::content_type, "text/html; charset=utf-8");
        res.set("Content-Security-Policy", "frame-ancestors 'none'");
        // Only a real page load counts as activity; a HEAD probe does not postpone the idle exit.
        if (!ex.head())
            state.touch();
        co_return co_await ex.send(http::status::ok, state.html);
    }
    if (path == "/favicon.ico")
        co_return co_await ex.send(http::status::no_content);
    if (path == "/status") {
        res.set("X-Lumora-Version", version);
        co_return co_await ex.send(http::status::no_content);
    }

    // An absent session header reads as empty, and its length already differs from the secret's 64
    // digits.
    if (!originAllowed(req, state.address) || !sameToken(req["X-Lumora-Session"], state.secret))
        co_return co_await ex.fail(http::status::forbidden, forbidden);
    // Stamped after the checks, so refused requests do not count as activity.
    state.touch();
    if (path == "/alive")
        co_return co_await ex.send(http::status::no_content);

    // Lives in the coroutine's frame across the awaits below, so the count drops on every way out,
    // exceptions included.
    inFlight held(state);
    ex.watch();
    if (path == "/store/catalog")
        co_await catalog(state, ex);
    else if (path.starts_with("/store/package/") || path.starts_with("/store/icon/"))
        co_await asset(state, ex);
    else
        co_await ex.fail(http::status::not_found, notFound);
}

}  // namespace lumora
