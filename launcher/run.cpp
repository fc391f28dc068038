#include "run.hpp"

#include "app.hpp"
#include "platform/platform.hpp"
#include "probe.hpp"
#include "server.hpp"
#include "watchdog.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <string>
#include <thread>

namespace lumora {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view host = "127.0.0.1";
constexpr unsigned short port = 47629;
constexpr unsigned maxThreads = 4;
constexpr std::string_view addressTaken =
    "לא ניתן לפתוח את לומורה. כתובת ההפעלה המקומית תפוסה. יש לסגור את העותק הקודם ולנסות שוב.";

bool bind(tcp::acceptor& listener)
{
    boost::system::error_code ec;
    listener.open(tcp::v4(), ec);
    if (!ec && platform::reuseAddress)
        listener.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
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

}  // namespace

error run()
{
    const std::string address = std::string(host) + ":" + std::to_string(port);
    const std::string base = "http://" + address + "/";

    // Declared first so that it outlives the sessions dropped with the context.
    std::unique_ptr<app> state;
    asio::io_context io{1};
    tcp::acceptor listener(io);
    if (!bind(listener))
        return handOver(base);

    state = newApp(address);
    // The listener is bound before the browser starts, so its first connection waits
    // in the queue until serving begins.
    if (auto failed = platform::launch(base)) {
        listener.close();
        return failed;
    }
    server srv(io, listener, *state, std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads));
    asio::co_spawn(io, watchdog(*state, srv), asio::detached);
    return srv.serve();
}

}  // namespace lumora
