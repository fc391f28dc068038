#pragma once
// The HTTPS client of the store relay. Each request is one GET whose body is
// read piece by piece; a redirect is an answer like any other, never followed.
// The interface hides the transport so that each system can bring its own.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora::platform {

using boost::system::error_code;

// Every request ends, body included, this long after it started at the latest.
constexpr std::chrono::seconds upstreamLimit{150};

// What the upstream answered before its body.
struct upstreamHead {
    unsigned status = 0;
    std::optional<std::uint64_t> length; // declared Content-Length
    std::string type;                    // Content-Type as sent
};

// One request in flight. Destroying it closes the connection.
class upstreamRequest {
public:
    virtual ~upstreamRequest() = default;

    // Waits for the answer's status line and headers.
    virtual boost::asio::awaitable<upstreamHead> head(error_code& ec) = 0;

    // Reads the body into `into`: at least one piece, and more while more is
    // already at hand; 0 once the body is complete.
    virtual boost::asio::awaitable<std::size_t> read(boost::asio::mutable_buffer into, error_code& ec) = 0;

    // Aborts the request: what is pending fails, and so does what comes later.
    // Call it on the executor the request was opened with.
    virtual void cancel() = 0;
};

class upstreamClient {
public:
    virtual ~upstreamClient() = default;

    // Starts a GET of the origin followed by `target` with these headers, to
    // end after `limit` or upstreamLimit, whichever is shorter. Null if the
    // request cannot be built.
    virtual std::shared_ptr<upstreamRequest> open(boost::asio::any_io_executor executor, std::string_view target,
                                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                                  std::chrono::steady_clock::duration limit) = 0;
};

// A client for one HTTPS origin such as "https://host" or "https://127.0.0.1:8443".
// Null if the origin is not of that form.
std::unique_ptr<upstreamClient> newUpstreamClient(std::string_view origin);

} // namespace lumora::platform
