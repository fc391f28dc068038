#pragma once
// The loopback HTTP server: accepts connections and runs one session task for each.
#include "app.hpp"
#include "platform/platform.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace lumora {

class server {
public:
    // Serves on `io` (the listener's context) and `threads - 1` further contexts, one
    // thread each, so that no connection's work needs locking.
    server(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& listener, app& state,
           unsigned threads);

    // Serves until close(); returns an error when serving ended any other way.
    error serve();

    // Closes the listener and every open connection at once; safe from any task.
    void close();

private:
    boost::asio::awaitable<void> accept();
    boost::asio::io_context& next();
    void end(error why);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor& listener_;
    app& state_;
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    std::size_t turn_ = 0;
    std::mutex mu_;
    bool ended_ = false;
    error failure_;
};

}  // namespace lumora
