// Arbitrary bytes as one client connection of the real server: the accept loop, the
// session's reading and framing, the gate and the store relay. The session token and
// one catalog card are fixed, so that inputs can pass the gate and reach the relay; the
// store origin answers nothing, so every upstream request ends at once.
#include "app.hpp"
#include "server.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstddef>
#include <cstdint>
#include <thread>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view cardId = "0123456789abcdef01234567";
// A small page keeps pipelined requests for it cheap.
constexpr std::string_view page = "<!doctype html><title>page</title>";

class running {
public:
    running() : state_(lumora::newApp("127.0.0.1:47629")), server_(2, 0)
    {
        state_->secret = token;
        state_->html = page;
        state_->cards.emplace(cardId, lumora::card{std::string(cardId), "1.0.0", true, false});
        auto& listener = server_.listener();
        listener.open(tcp::v4());
        listener.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        listener.listen();
        endpoint_ = listener.local_endpoint();
        thread_ = std::thread([this] { server_.serve(*state_); });
    }

    // Sends the input, ends the sending side and reads until the server closes.
    void exchange(const std::uint8_t* data, std::size_t size)
    {
        asio::io_context client;
        tcp::socket socket(client);
        boost::system::error_code ec;
        socket.connect(endpoint_, ec);
        if (ec)
            return;
        asio::write(socket, asio::buffer(data, size), ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        char sink[65536];
        while (!ec)
            socket.read_some(asio::buffer(sink), ec);
    }

private:
    std::unique_ptr<lumora::app> state_;
    lumora::server server_;
    tcp::endpoint endpoint_;
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: the server runs for the whole fuzzing process.
    static auto* server = new running();
    server->exchange(data, size);
    return 0;
}
