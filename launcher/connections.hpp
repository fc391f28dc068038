#pragma once
// The server's open connections, so that when descriptors run short the ones that have
// waited longest for a request can make room for a fresh one.
#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace lumora {

class connections {
    struct entry;

public:
    // One connection's place in the list, held by its session for as long as it runs.
    class seat {
    public:
        seat(connections& all, boost::beast::tcp_stream& stream);
        ~seat();
        seat(const seat&) = delete;
        seat& operator=(const seat&) = delete;

        // From now on the connection waits for a request and may be closed to make room.
        void waiting();
        // A request is being answered; the connection is left alone.
        void busy();

    private:
        connections& all_;
        std::shared_ptr<entry> entry_;
        std::list<std::shared_ptr<entry>>::iterator place_;
    };

    // Closes up to `n` of the connections that have waited longest for a request, each on
    // its own executor; returns how many were asked to close.
    std::size_t evict(std::size_t n);
    std::size_t size() const;

private:
    struct entry {
        boost::asio::any_io_executor executor;
        boost::beast::tcp_stream* stream;    // cleared, on the executor, when the session ends
        std::atomic<std::int64_t> since{-1};  // when it began to wait; -1 while busy
    };

    mutable std::mutex mu_;
    std::list<std::shared_ptr<entry>> open_;
};

}  // namespace lumora
