#pragma once
// The state record: everything the launcher knows while it runs.
#include "platform/upstream.hpp"
#include "slots.hpp"

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace lumora {

// One accepted catalog entry.
struct card {
    std::string ID;
    std::string Version;
    bool Supported = false;
    bool Service = false;
};

class catalogRun;

struct app {
    std::string html;              // the page as served for `/`, token written in
    std::string address;           // the listen address; the only accepted Host
    std::string secret;            // the session token, 64 lower-case hex digits
    std::atomic<std::int64_t> last{0};   // Unix seconds of the last activity
    std::atomic<std::int32_t> count{0};  // store requests inside the gate
    std::shared_mutex mu;          // guards `cards`
    std::map<std::string, card> cards;   // the last good catalog; replaced whole
    slots images{4};               // icon relays in progress
    slots downloads{2};            // package relays in progress
    std::unique_ptr<platform::upstreamClient> client;  // the store client (150 s, no redirects)
    std::mutex catalogMu;          // guards `catalogRunning`
    std::shared_ptr<catalogRun> catalogRunning;  // the upstream catalog request pages wait for
    // The thread that reads packages from the store, started with the first one. Declared
    // after the client so that its requests end before the client does.
    std::once_flag readerStarted;
    std::unique_ptr<boost::asio::thread_pool> reader;

    // Stamps the current time as the last activity.
    void touch();
};

// Builds the state record for the listen address. Stops the process on a fault of the
// build (the page's placeholder) or of the random source.
std::unique_ptr<app> newApp(std::string address);

// The session placeholder the page holds exactly once, and the page with `token` written
// into it; empty when the template does not hold the placeholder exactly once.
inline constexpr std::string_view placeholder = R"(<meta name="lumora-session" content="">)";
std::string stamp(std::string_view page, std::string_view token);

// 64 lower-case hex digits from the operating system's secure random source; empty when
// that source fails.
std::string newToken();

}  // namespace lumora
