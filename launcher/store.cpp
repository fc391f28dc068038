#include "store.hpp"

#include "catalog.hpp"
#include "log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <mutex>
#include <regex>
#include <shared_mutex>

namespace lumora {

namespace {

using platform::upstreamHead;
using platform::upstreamRequest;
using namespace std::chrono_literals;

constexpr std::string_view storePath = "/api/plugins";
constexpr std::string_view userAgent = "Lumora/1.3 (public Kerenta store)";
constexpr std::string_view catalogSuffix = "?appVersion=0.9.99";

constexpr auto catalogLimit = 28s;
constexpr std::size_t catalogBody = 12'582'912;
constexpr std::size_t catalogEntries = 4000;
constexpr std::size_t versionLength = 64;
constexpr std::uint64_t iconBody = 2'097'152;
constexpr std::uint64_t packageBody = 209'715'200;
constexpr std::size_t relayChunk = 256 * 1024;
// Larger, as a package's chunks pass between two threads.
constexpr std::size_t packageChunk = 512 * 1024;

constexpr std::array<std::string_view, 4> iconTypes{"image/gif", "image/png", "image/jpeg", "image/webp"};
constexpr std::string_view iconCache = "private, max-age=1800";

constexpr std::string_view notFound = "404 page not found";
constexpr std::string_view catalogUnavailable = "Catalog unavailable";
constexpr std::string_view invalidCatalog = "Invalid catalog";
constexpr std::string_view emptyCatalog = "Empty catalog";
constexpr std::string_view unavailable = "Unavailable";
constexpr std::string_view tooLarge = "Too large";
constexpr std::string_view unsupportedIcon = "Unsupported icon";

// The upstream's answer as the relay sees it: a request to read the body
// from only when the status is 200.
struct upstream {
    std::shared_ptr<upstreamRequest> request;
    upstreamHead head;
    unsigned status = 0;
};

// Packages are read and decrypted on a thread of their own while the page's
// thread writes the chunk before, so a relay keeps two cores busy.
asio::any_io_executor packageReader(app& state)
{
    std::call_once(state.readerStarted, [&] { state.reader = std::make_unique<asio::thread_pool>(1); });
    return state.reader->get_executor();
}

struct upstreamHeadRead {
    upstreamHead head;
    platform::error_code ec;
};

// Runs on the request's executor, which owns the request.
asio::awaitable<upstreamHeadRead> readHead(std::shared_ptr<upstreamRequest> request)
{
    upstreamHeadRead got;
    got.head = co_await request->head(got.ec);
    co_return got;
}

// One GET of the store base followed by `suffix` on `executor`, aborted when
// the page's connection goes away. Statuses other than 200, 404, 429 and 503
// become 502.
asio::awaitable<upstream> open(app& state, exchange& ex, std::string_view suffix,
                               std::chrono::steady_clock::duration limit, asio::any_io_executor executor)
{
    std::string target = std::string(storePath).append(suffix);
    auto request = state.client->open(executor, target, {{"User-Agent", std::string(userAgent)}, {"Accept", "*/*"}}, limit);
    if (!request)
        co_return upstream{nullptr, {}, 400};
    ex.cancelled().assign([weak = std::weak_ptr(request), executor](asio::cancellation_type) {
        asio::dispatch(executor, [weak] {
            if (auto alive = weak.lock())
                alive->cancel();
        });
    });
    if (ex.gone())
        request->cancel();

    auto read = co_await asio::co_spawn(executor, readHead(request), asio::use_awaitable);
    auto& head = read.head;
    auto& ec = read.ec;
    if (ec) {
        diag("Store connection: " + ec.message());
        co_return upstream{nullptr, {}, 502};
    }
    if (head.status == 200)
        co_return upstream{std::move(request), std::move(head), 200};
    bool passedOn = head.status == 404 || head.status == 429 || head.status == 503;
    co_return upstream{nullptr, {}, passedOn ? head.status : 502};
}

http::status statusOf(unsigned code)
{
    return static_cast<http::status>(code);
}

// Reads the whole body, stopping one byte past `cap` so that excess shows.
asio::awaitable<platform::error_code> readAll(upstreamRequest& request, std::size_t cap, std::string& into)
{
    platform::error_code ec;
    while (into.size() <= cap) {
        std::size_t had = into.size();
        std::size_t want = std::min(relayChunk, cap + 1 - had);
        into.resize(had + want);
        std::size_t n = co_await request.read(asio::buffer(into.data() + had, want), ec);
        into.resize(had + n);
        if (ec || n == 0)
            break;
    }
    co_return ec;
}

void publish(app& state, std::map<std::string, card> cards)
{
    std::unique_lock lock(state.mu);
    state.cards = std::move(cards);
}

std::optional<card> lookup(app& state, const std::string& id)
{
    std::shared_lock lock(state.mu);
    auto found = state.cards.find(id);
    if (found == state.cards.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        auto slash = path.find('/', from);
        parts.emplace_back(path.substr(from, slash - from));
        if (slash == path.npos)
            return parts;
        from = slash + 1;
    }
}

// What one asset request relays: its upstream suffix, its semaphore and its cap.
struct relayPlan {
    std::string suffix;
    slots* pool = nullptr;
    std::uint64_t cap = 0;
    bool icon = false;
};

std::optional<relayPlan> planAsset(app& state, const std::vector<std::string>& parts)
{
    if (parts.size() < 4 || !isStoreId(parts[3]))
        return std::nullopt;
    auto found = lookup(state, parts[3]);
    if (!found)
        return std::nullopt;
    const std::string& id = found->ID;
    if (parts[2] == "icon") {
        if (parts.size() != 4)
            return std::nullopt;
        return relayPlan{"/" + id + "/image", &state.images, iconBody, true};
    }
    if (parts.size() != 5 || !found->Supported || found->Service || parts[4] != found->Version)
        return std::nullopt;
    return relayPlan{"/" + id + "/download?version=" + queryEscape(found->Version), &state.downloads, packageBody, false};
}

struct piece {
    std::size_t size = 0;
    platform::error_code ec;
};

// Runs on the request's executor; holds what it reads into until it ends.
asio::awaitable<piece> readPiece(std::shared_ptr<upstreamRequest> request, std::shared_ptr<std::vector<char>> into,
                                 std::size_t want)
{
    piece got;
    got.size = co_await request->read(asio::buffer(into->data(), want), got.ec);
    co_return got;
}

// Copies the body to the page through a limit of cap + 1 bytes, reading the
// next chunk on the request's executor while the last one is written.
asio::awaitable<void> relayBody(exchange& ex, std::shared_ptr<upstreamRequest> request, asio::any_io_executor reader,
                                std::uint64_t cap, std::size_t chunk)
{
    using namespace asio::experimental::awaitable_operators;
    auto current = std::make_shared<std::vector<char>>(chunk);
    auto next = std::make_shared<std::vector<char>>(chunk);
    std::uint64_t left = cap + 1;
    auto wanted = [&] { return static_cast<std::size_t>(std::min<std::uint64_t>(chunk, left)); };
    piece got = co_await asio::co_spawn(reader, readPiece(request, current, wanted()), asio::use_awaitable);
    platform::error_code ec;
    while (got.size > 0) {
        left -= got.size;
        ec = got.ec;
        std::size_t n = got.size;
        if (ec || left == 0) {
            auto failed = co_await ex.write(asio::buffer(current->data(), n));
            if (failed)
                co_return;  // the page stopped reading; its connection ends
            break;
        }
        auto both = asio::co_spawn(reader, readPiece(request, next, wanted()), asio::use_awaitable) &&
                    ex.write(asio::buffer(current->data(), n));
        auto [following, failed] = co_await std::move(both);
        if (failed)
            co_return;  // the page stopped reading; its connection ends
        got = following;
        std::swap(current, next);
    }
    if (!ec)
        ec = got.ec;
    if (ec) {
        if (!ex.gone())
            diag("Read failed: " + ec.message());
        co_return;  // the reply ends short
    }
    co_await ex.finish();
}

// What a catalog request answers: the catalog's bytes, or a status and a message.
struct catalogAnswer {
    http::status status = http::status::ok;
    std::string_view message;
    std::shared_ptr<const std::string> bytes;
};

catalogAnswer catalogFailure(http::status status, std::string_view message)
{
    return {status, message, nullptr};
}

// The upstream catalog request, its checks and the publication of its cards.
asio::awaitable<catalogAnswer> fetchCatalog(app& state, exchange& ex)
{
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto up = co_await open(state, ex, catalogSuffix, catalogLimit, executor);
    if (up.status != 200)
        co_return catalogFailure(statusOf(up.status), catalogUnavailable);

    auto bytes = std::make_shared<std::string>();
    if (up.head.length && *up.head.length <= catalogBody)
        bytes->reserve(*up.head.length);
    auto ec = co_await readAll(*up.request, catalogBody, *bytes);
    up.request.reset();
    if (ec || bytes->size() > catalogBody)
        co_return catalogFailure(http::status::bad_gateway, invalidCatalog);

    auto decoded = decodeCatalog(*bytes, catalogEntries);
    if (!decoded)
        co_return catalogFailure(http::status::bad_gateway, invalidCatalog);
    auto cards = acceptCards(*decoded);
    if (cards.empty())
        co_return catalogFailure(http::status::bad_gateway, emptyCatalog);
    publish(state, std::move(cards));
    co_return catalogAnswer{http::status::ok, {}, std::move(bytes)};
}

asio::awaitable<void> reply(exchange& ex, const catalogAnswer& answer)
{
    if (answer.status != http::status::ok)
        co_return co_await ex.fail(answer.status, answer.message);
    ex.res().set(http::field::content_type, "application/json");
    co_await ex.send(http::status::ok, *answer.bytes);
}

}  // namespace

// One upstream catalog request and the page requests that wait for its answer; every
// page that asks while it runs gets the same bytes, held once.
class catalogRun {
public:
    // Waits until the run has finished, or until `cancel` fires (false).
    asio::awaitable<bool> wait(asio::cancellation_slot cancel)
    {
        auto executor = co_await asio::this_coro::executor;
        auto ready = std::make_shared<signal>(executor, 1);
        {
            std::lock_guard lock(mu_);
            if (finished_)
                co_return true;
            waiting_.push_back(ready);
        }
        auto [ec] = co_await ready->async_receive(asio::bind_cancellation_slot(cancel, asio::as_tuple(asio::use_awaitable)));
        // The slot keeps the wait's handler, which points into `ready`; a page that leaves
        // while its reply goes out must not reach it once `ready` is gone.
        cancel.clear();
        co_return !ec;
    }

    void finish(catalogAnswer answer, bool abandoned)
    {
        std::vector<std::shared_ptr<signal>> waiting;
        {
            std::lock_guard lock(mu_);
            answer_ = std::move(answer);
            abandoned_ = abandoned;
            finished_ = true;
            waiting.swap(waiting_);
        }
        for (auto& ready : waiting)
            ready->try_send(boost::system::error_code{});
    }

    // Read only once finished.
    const catalogAnswer& answer() const { return answer_; }
    bool abandoned() const { return abandoned_; }

private:
    using signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

    std::mutex mu_;
    bool finished_ = false;
    bool abandoned_ = false;
    catalogAnswer answer_;
    std::vector<std::shared_ptr<signal>> waiting_;
};

namespace {

// The run in progress, or a new one that the caller leads.
std::pair<std::shared_ptr<catalogRun>, bool> joinCatalogRun(app& state)
{
    std::lock_guard lock(state.catalogMu);
    if (state.catalogRunning)
        return {state.catalogRunning, false};
    state.catalogRunning = std::make_shared<catalogRun>();
    return {state.catalogRunning, true};
}

void leaveCatalogRun(app& state, const std::shared_ptr<catalogRun>& run)
{
    std::lock_guard lock(state.catalogMu);
    if (state.catalogRunning == run)
        state.catalogRunning.reset();
}

}  // namespace

bool isStoreId(std::string_view text)
{
    static const std::regex pattern("^[a-f0-9]{24}$");
    return std::regex_match(text.begin(), text.end(), pattern);
}

bool isRelease(std::string_view text)
{
    static const std::regex pattern("^[0-9]+[.][0-9]+[.][0-9]+([-+][a-zA-Z0-9.+-]+)?$");
    return std::regex_match(text.begin(), text.end(), pattern);
}

std::string queryEscape(std::string_view text)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (kept)
            out.push_back(static_cast<char>(c));
        else if (c == ' ')
            out.push_back('+');
        else
            out.append({'%', hex[c >> 4], hex[c & 0x0f]});
    }
    return out;
}

std::optional<std::string> iconType(std::string_view contentType)
{
    auto type = contentType.substr(0, contentType.find(';'));
    constexpr std::string_view space = " \t\r\n\v\f";
    auto first = type.find_first_not_of(space);
    if (first == type.npos)
        return std::nullopt;
    type = type.substr(first, type.find_last_not_of(space) + 1 - first);
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
    if (std::find(iconTypes.begin(), iconTypes.end(), lower) == iconTypes.end())
        return std::nullopt;
    return lower;
}

std::map<std::string, card> acceptCards(const std::vector<card>& cards)
{
    std::map<std::string, card> accepted;
    for (const auto& c : cards) {
        if (isStoreId(c.ID) && c.Version.size() <= versionLength && isRelease(c.Version))
            accepted.insert_or_assign(c.ID, c);
    }
    return accepted;
}

asio::awaitable<void> catalog(app& state, exchange& ex)
{
    for (;;) {
        auto [run, leading] = joinCatalogRun(state);
        if (leading) {
            auto answer = co_await fetchCatalog(state, ex);
            // Pages that ask from now on start a run of their own.
            leaveCatalogRun(state, run);
            // A page that left has no answer; the pages waiting with it ask again.
            run->finish(std::move(answer), ex.gone());
            if (ex.gone())
                co_return;
            co_return co_await reply(ex, run->answer());
        }
        bool finished = co_await run->wait(ex.cancelled());
        if (!finished)
            co_return;  // the page left
        if (!run->abandoned())
            co_return co_await reply(ex, run->answer());
    }
}

asio::awaitable<void> asset(app& state, exchange& ex)
{
    auto plan = planAsset(state, splitPath(ex.path()));
    if (!plan)
        co_return co_await ex.fail(http::status::not_found, notFound);

    // A page that left before a slot came free gets nothing and holds no slot.
    if (ex.gone())
        co_return;
    bool taken = co_await plan->pool->take(ex.cancelled());
    if (!taken)
        co_return;
    slots::lease lease(*plan->pool);

    asio::any_io_executor executor = co_await asio::this_coro::executor;
    if (!plan->icon)
        executor = packageReader(state);
    auto up = co_await open(state, ex, plan->suffix, platform::upstreamLimit, executor);
    if (up.status != 200)
        co_return co_await ex.fail(statusOf(up.status), unavailable);
    const auto& declared = up.head.length;
    if (declared && *declared > plan->cap)
        co_return co_await ex.fail(http::status::payload_too_large, tooLarge);

    auto& res = ex.res();
    if (plan->icon) {
        auto type = iconType(up.head.type);
        if (!type)
            co_return co_await ex.fail(http::status::unsupported_media_type, unsupportedIcon);
        res.set(http::field::cache_control, iconCache);
        res.set(http::field::content_type, *type);
    } else {
        res.set(http::field::content_type, "application/octet-stream");
    }
    if (declared && *declared > 0)
        res.set(http::field::content_length, std::to_string(*declared));

    auto failed = co_await ex.start(http::status::ok);
    if (failed || ex.head())
        co_return;
    co_await relayBody(ex, up.request, executor, plan->cap, plan->icon ? relayChunk : packageChunk);
}

}  // namespace lumora
