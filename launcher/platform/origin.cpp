/*
 * Splits an https origin into host, port and Host header text and vets request targets, purely by
 * inspecting the text; no name is looked up.
 */
#include "origin.hpp"

#include <boost/asio/ip/address.hpp>

namespace lumora::platform {

std::optional<origin> parseOrigin(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme)) return std::nullopt;
    std::string_view rest = text.substr(scheme.size());
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    origin o;
    o.hostHeader = rest;
    std::string_view host = rest, port = "443";
    // "[::1]:8443" gives host "::1" and port "8443": colons inside the brackets are not taken for
    // the port separator.
    if (rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return std::nullopt;
            port = rest.substr(close + 2);
        }
    } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty() || port.empty()) return std::nullopt;
    o.host = host;
    o.port = port;
    boost::system::error_code ec;
    // With an error code, a host that is a name does not throw but leaves literal false.
    boost::asio::ip::make_address(o.host, ec);
    o.literal = !ec;
    return o;
}

bool validTarget(std::string_view target) {
    if (!target.starts_with('/')) return false;
    for (unsigned char c : target) {
        // A space, CR or LF would split the request line; other controls, DEL and non-ASCII bytes
        // are refused too.
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

} // namespace lumora::platform
