#include "run.hpp"

#include "app.hpp"
#include "platform/platform.hpp"
#include "probe.hpp"
#include "server.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace lumora {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view host = "127.0.0.1";
constexpr unsigned short port = 47629;
constexpr unsigned maxThreads = 4;
// Descriptors kept free of page connections, for the store relay's own connections
// and whatever else the process opens.
constexpr std::size_t reservedDescriptors = 64;
constexpr std::string_view addressTaken =
    "לא ניתן לפתוח את לומורה. כתובת ההפעלה המקומית תפוסה. יש לסגור את העותק הקודם ולנסות שוב.";

bool bind(tcp::acceptor& listener)
{
    boost::system::error_code ec;
    listener.open(tcp::v4(), ec);
    if (ec)
        return false;
    auto handle = static_cast<std::uintptr_t>(listener.native_handle());
    platform::keepFromChildren(handle);
    if (!platform::claimAddress(handle))
        return false;
    listener.bind(tcp::endpoint(asio::ip::make_address_v4(host), port), ec);
    if (!ec)
        listener.listen(tcp::socket::max_listen_connections, ec);
    return !ec;
}

// Whatever holds the port: a running launcher gets the browser, anything else is an error.
error handOver(std::string_view base)
{
    if (runningInstance(host, port))
        return platform::launch(base);
    return std::string(addressTaken);
}

unsigned threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads);
}

// How many page connections may be open at once; 0 where the system sets no limit.
std::size_t capacity(std::size_t descriptors)
{
    return descriptors > 2 * reservedDescriptors ? descriptors - reservedDescriptors : descriptors / 2;
}

}  // namespace

error run()
{
    const std::string address = std::string(host) + ":" + std::to_string(port);
    const std::string base = "http://" + address + "/";

    // Declared first so that it outlives the sessions the server drops as it ends.
    std::unique_ptr<app> state;
    server srv(threads(), capacity(platform::raiseDescriptorLimit()));
    if (!bind(srv.listener()))
        return handOver(base);

    state = newApp(address);
    // The listener is bound before the browser starts, so its first connection is never
    // refused; serving begins while the opener runs, and an opener that fails ends it.
    std::jthread opener([&] {
        if (auto failed = platform::launch(base))
            srv.end(std::move(failed));
        else
            platform::announce(base);
    });
    return srv.serve(*state);
}

}  // namespace lumora
