#pragma once
// A counting semaphore: a queue of capacity N carrying empty values. Taking a slot puts
// a value in (waiting while the queue is full); giving it back takes one out.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>

namespace lumora {

namespace asio = boost::asio;

class slots {
public:
    explicit slots(std::size_t capacity);

    // Waits for a free slot. Returns false, having taken nothing, when `cancel` fires first.
    asio::awaitable<bool> take(asio::cancellation_slot cancel);
    void give();

    // Gives a taken slot back when it goes out of scope.
    class lease {
    public:
        explicit lease(slots& owner) : owner_(owner) {}
        ~lease() { owner_.give(); }
        lease(const lease&) = delete;
        lease& operator=(const lease&) = delete;

    private:
        slots& owner_;
    };

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> queue_;
};

}  // namespace lumora
