/*
 * Tracks the open connections and closes those that have waited longest when asked. A seat lists
 * its connection while it exists, and its session flips the entry's timestamp through waiting and
 * busy. evict reads those timestamps and picks under the mutex, but leaves each close to the
 * connection's own executor, where the stream is used.
 */
#include "connections.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace lumora {

namespace {

std::int64_t now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

connections::seat::seat(connections& all, boost::beast::tcp_stream& stream)
    : all_(all), entry_(std::make_shared<entry>())
{
    entry_->executor = stream.get_executor();
    entry_->stream = &stream;
    std::lock_guard lock(all_.mu_);
    // A list iterator survives insertions and removals of other entries, so the destructor can
    // erase this one directly.
    place_ = all_.open_.insert(all_.open_.end(), entry_);
}

connections::seat::~seat()
{
    // A close already posted by evict shares the entry and finds null here instead of a dead
    // stream; this holds only when the seat ends on the connection's executor.
    entry_->stream = nullptr;
    std::lock_guard lock(all_.mu_);
    all_.open_.erase(place_);
}

void connections::seat::waiting()
{
    entry_->since.store(now(), std::memory_order_relaxed);
}

void connections::seat::busy()
{
    entry_->since.store(-1, std::memory_order_relaxed);
}

std::size_t connections::evict(std::size_t n)
{
    std::vector<std::shared_ptr<entry>> chosen;
    {
        std::lock_guard lock(mu_);
        std::vector<std::pair<std::int64_t, const std::shared_ptr<entry>*>> idle;
        idle.reserve(open_.size());
        for (const auto& e : open_) {
            auto since = e->since.load(std::memory_order_relaxed);
            if (since >= 0)
                idle.emplace_back(since, &e);
        }
        // With waits begun at 30, 10 and 20 and n = 2, the entries 10 and 20 move before cut, in
        // either order. When n exceeds the idle count, cut is the end and all idle entries are
        // chosen.
        auto cut = idle.begin() + static_cast<std::ptrdiff_t>(std::min(n, idle.size()));
        std::nth_element(idle.begin(), cut, idle.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = idle.begin(); it != cut; ++it)
            chosen.push_back(*it->second);
    }
    for (auto& e : chosen) {
        boost::asio::post(e->executor, [e] {
            // It may have ended, or received a request, since it was chosen.
            if (e->stream && e->since.load(std::memory_order_relaxed) >= 0)
                e->stream->close();
        });
    }
    return chosen.size();
}

std::size_t connections::size() const
{
    std::lock_guard lock(mu_);
    return open_.size();
}

}  // namespace lumora
