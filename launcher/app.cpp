/*
 * Builds the state record the launcher runs on and ends the process when an ingredient is
 * unusable. newApp draws a token, has stamp write it into the embedded page, and stores page and
 * token together, so the token in the served page equals the stored secret. Both helpers report
 * failure with an empty string, which newApp turns into a fatal stop.
 */
#include "app.hpp"

#include "constants.hpp"
#include "log.hpp"
#include "page.hpp"
#include "platform/platform.hpp"

#include <array>
#include <chrono>

namespace lumora {

namespace {

std::int64_t unixNow()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void app::touch()
{
    last.store(unixNow());
}

std::string newToken()
{
    std::array<unsigned char, 32> bytes{};
    if (!platform::random(bytes))
        return {};
    constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    // High nibble first: the byte 0x3f gives "3f", so 32 bytes make 64 digits.
    for (unsigned char b : bytes) {
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0x0f]);
    }
    return token;
}

std::string stamp(std::string_view page, std::string_view token)
{
    auto at = page.find(placeholder);
    if (at == page.npos || page.find(placeholder, at + 1) != page.npos)
        return {};
    // The token goes between the two quotation marks of the empty content value.
    auto inside = at + placeholder.size() - 2;
    std::string html;
    html.reserve(page.size() + token.size());
    html.append(page.substr(0, inside)).append(token).append(page.substr(inside));
    return html;
}

std::unique_ptr<app> newApp(std::string address)
{
    auto token = newToken();
    if (token.empty())
        fatal("secure random source failed");
    auto html = stamp(embeddedPage(), token);
    if (html.empty())
        fatal("invalid template");
    // Only the stamped copy is served; the template's pages need not stay resident.
    platform::release(embeddedPage());
    auto state = std::make_unique<app>();
    state->html = std::move(html);
    state->address = std::move(address);
    state->secret = std::move(token);
    state->client = platform::newUpstreamClient(build::storeOrigin);
    if (!state->client)
        fatal("invalid store origin");
    // last starts at 0, the Unix epoch; unstamped, a fresh record would look idle for decades.
    state->touch();
    return state;
}

}  // namespace lumora
