#include "catalog.hpp"

#include <array>
#include <boost/json/basic_parser_impl.hpp>

namespace lumora {
namespace {

namespace json = boost::json;
using boost::system::error_code;

// Ignored members may nest deeply; the parser keeps its stack on the heap.
constexpr std::size_t maxDepth = 10000;

// Decodes one code point at `at` and moves past it; a byte that does not
// start a valid sequence reads as U+FFFD and is skipped alone.
char32_t nextCodePoint(std::string_view s, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(at);
    if (b < 0x80) { ++at; return b; }
    std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    unsigned char low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    unsigned char high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    bool valid = n != 0 && at + n <= s.size() && byte(at + 1) >= low && byte(at + 1) <= high;
    for (std::size_t i = 2; valid && i < n; ++i) valid = (byte(at + i) & 0xC0) == 0x80;
    if (!valid) { ++at; return 0xFFFD; }
    char32_t cp = b & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
    at += n;
    return cp;
}

// Simple case folding of a code point onto an ASCII letter: besides the
// ASCII pairs, the Kelvin sign folds to "k" and the long s to "s".
char32_t fold(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
    if (cp == 0x212A) return 'k';
    if (cp == 0x17F) return 's';
    return cp;
}

bool equalFold(std::string_view key, std::string_view name) {
    std::size_t at = 0;
    for (char c : name) {
        if (at == key.size() || fold(nextCodePoint(key, at)) != fold(static_cast<unsigned char>(c))) return false;
    }
    return at == key.size();
}

enum class member { none, id, version, supported, service };

struct memberName {
    member which;
    std::string_view name;
};

constexpr std::array<memberName, 4> members{{
    {member::id, "id"},
    {member::version, "version"},
    {member::supported, "supportsDirectInstall"},
    {member::service, "hasService"},
}};

// An exact name outranks a case variant; among equals the later value wins.
enum rank { unset, folded, exact };

// Walks the parser's events: top level array (or null), elements objects
// (or null), and inside them only the four known members, whose values must
// be of their type or null. Deeper levels and other members are skipped.
class cardHandler {
public:
    static constexpr std::size_t max_array_size = -1;
    static constexpr std::size_t max_object_size = -1;
    static constexpr std::size_t max_string_size = -1;
    static constexpr std::size_t max_key_size = -1;

    explicit cardHandler(std::size_t limit) : limit_(limit) {}

    std::vector<card> cards;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_array_begin(error_code& ec) {
        if (depth_ == 1 || (depth_ == 2 && current_ != member::none)) return fail(ec);
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, error_code&) { --depth_; return true; }

    bool on_object_begin(error_code& ec) {
        if (depth_ == 0 || (depth_ == 2 && current_ != member::none)) return fail(ec);
        if (depth_ == 1 && !startCard(ec)) return false;
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        if (--depth_ == 1) current_ = member::none;
        return true;
    }

    bool on_key_part(json::string_view s, std::size_t, error_code&) {
        if (depth_ == 2) key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, error_code&) {
        if (depth_ != 2) return true;
        key_.append(s.data(), s.size());
        matchKey();
        key_.clear();
        return true;
    }

    bool on_string_part(json::string_view s, std::size_t, error_code& ec) {
        if (!isStringMember()) return scalar(ec);
        text_.append(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t, error_code& ec) {
        if (!isStringMember()) return scalar(ec);
        text_.append(s.data(), s.size());
        if (claim()) field() = repairUtf8(text_);
        text_.clear();
        return true;
    }

    bool on_bool(bool b, error_code& ec) {
        if (!isFlagMember()) return scalar(ec);
        if (claim()) flag() = b;
        return true;
    }

    bool on_null(error_code& ec) {
        if (depth_ == 1) return startCard(ec);
        if (depth_ != 2 || current_ == member::none) return true;
        if (!claim()) return true;
        if (isStringMember()) field().clear();
        else flag() = false;
        return true;
    }

    bool on_number_part(json::string_view, error_code& ec) { return scalar(ec); }
    bool on_int64(std::int64_t, json::string_view, error_code& ec) { return scalar(ec); }
    bool on_uint64(std::uint64_t, json::string_view, error_code& ec) { return scalar(ec); }
    bool on_double(double, json::string_view, error_code& ec) { return scalar(ec); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    static bool fail(error_code& ec) {
        ec = json::error::syntax;
        return false;
    }

    // A scalar is refused at the top level (other than null), as an array
    // element, and as the value of a known member of another type.
    bool scalar(error_code& ec) {
        if (depth_ <= 1 || (depth_ == 2 && current_ != member::none)) return fail(ec);
        return true;
    }

    bool startCard(error_code& ec) {
        // Beyond the limit the catalog is refused anyway; stop before
        // holding millions of empty cards.
        if (cards.size() == limit_) return fail(ec);
        cards.emplace_back();
        ranks_.fill(unset);
        current_ = member::none;
        return true;
    }

    void matchKey() {
        current_ = member::none;
        for (const auto& m : members) {
            if (key_ == m.name) { current_ = m.which; keyRank_ = exact; return; }
            if (equalFold(key_, m.name)) { current_ = m.which; keyRank_ = folded; }
        }
    }

    bool isStringMember() const {
        return depth_ == 2 && (current_ == member::id || current_ == member::version);
    }

    bool isFlagMember() const {
        return depth_ == 2 && (current_ == member::supported || current_ == member::service);
    }

    // Whether the value of the current key may overwrite the field.
    bool claim() {
        auto& r = ranks_[static_cast<std::size_t>(current_) - 1];
        if (keyRank_ < r) return false;
        r = keyRank_;
        return true;
    }

    std::string& field() { return current_ == member::id ? cards.back().ID : cards.back().Version; }
    bool& flag() { return current_ == member::supported ? cards.back().Supported : cards.back().Service; }

    std::size_t limit_;
    std::size_t depth_ = 0;
    member current_ = member::none;
    rank keyRank_ = unset;
    std::array<rank, 4> ranks_{};
    std::string key_;
    std::string text_;
};

} // namespace

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t from = at;
        if (nextCodePoint(text, at) == 0xFFFD && at - from == 1) out += "\xEF\xBF\xBD";
        else out.append(text.substr(from, at - from));
    }
    return out;
}

std::optional<std::vector<card>> decodeCatalog(std::string_view bytes, std::size_t limit) {
    json::parse_options options;
    options.allow_invalid_utf8 = true;
    options.max_depth = maxDepth;
    json::basic_parser<cardHandler> parser(options, limit);
    error_code ec;
    std::size_t used = parser.write_some(false, bytes.data(), bytes.size(), ec);
    if (ec || used != bytes.size() || !parser.done()) return std::nullopt;
    return std::move(parser.handler().cards);
}

} // namespace lumora
