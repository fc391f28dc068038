#pragma once
// The loopback HTTP server: accepts connections and runs one session task for each.
#include "app.hpp"
#include "platform/platform.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <mutex>

namespace lumora {

class server {
public:
    server(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& listener, app& state)
        : io_(io), listener_(listener), state_(state) {}

    // Serves until close(); returns an error when serving ended any other way.
    error serve(unsigned threads);

    // Closes the listener and every open connection at once; safe from any task.
    void close();

private:
    boost::asio::awaitable<void> accept();
    void end(error why);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor& listener_;
    app& state_;
    std::mutex mu_;
    bool ended_ = false;
    error failure_;
};

}  // namespace lumora
