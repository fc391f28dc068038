#pragma once
// The loopback HTTP server: accepts connections and runs one session task for each.
#include "app.hpp"
#include "connections.hpp"
#include "platform/platform.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace lumora {

class server {
public:
    // Serves on the listener's context and `threads - 1` further contexts, one thread
    // each, so that no connection's work needs locking. At most `capacity` connections
    // stay open (0: no limit); beyond it, those that waited longest for a request close.
    server(unsigned threads, std::size_t capacity);

    // Bound by the caller before serving; closed with the server.
    boost::asio::ip::tcp::acceptor& listener() { return listener_; }

    // Serves `state`, with its idle watchdog, until close(); returns an error when
    // serving ended any other way.
    error serve(app& state);

    // Closes the listener and every open connection at once; safe from any task.
    void close();

    // Closes as close() does, and makes serve() return `why`; also before serving began.
    void end(error why);

private:
    boost::asio::awaitable<void> accept(app& state);
    boost::asio::io_context& next();

    // Members are destroyed in reverse order: the listener, then its context, whose
    // pending accept holds a socket of the worker it accepts for, and only then the
    // workers. The sessions each context drops belong to that context alone, and give
    // their seats back to `open_`, which outlives them all.
    connections open_;
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    boost::asio::io_context io_{1};
    boost::asio::ip::tcp::acceptor listener_{io_};
    std::size_t capacity_;
    std::size_t batch_;  // connections closed at once to make room
    std::size_t turn_ = 0;
    std::mutex mu_;
    bool ended_ = false;
    error failure_;
};

}  // namespace lumora
