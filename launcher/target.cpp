#include "target.hpp"

#include <optional>

namespace lumora {

namespace {

bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The percent sign is missing from this set, so a decoded "%" goes out as "%25" again and
    // escapePath's output decodes back to the same path.
    return std::string_view("-._~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, while "%4"
        // fails with size 2.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// "scheme:" at the start of an absolute-form target.
std::string schemeOf(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == 0 || colon == text.npos)
        return {};
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0]))
        return {};
    for (char c : text.substr(0, colon))
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
    return std::string(text.substr(0, colon));
}

}  // namespace

std::string escapePath(std::string_view path)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (keptInPath(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

target parseTarget(std::string_view text)
{
    target t;
    if (text == "*") {
        t.valid = true;
        // Not `= "*"`: GCC 12 inlines that assignment into a copy it wrongly thinks may overflow.
        t.path.assign(1, '*');
        return t;
    }
    if (text.empty() || text[0] != '/') {
        t.scheme = schemeOf(text);
        t.valid = !t.scheme.empty();
        return t;
    }
    auto question = text.find('?');
    auto raw = text.substr(0, question);
    if (question != text.npos)
        t.rawQuery = std::string(text.substr(question + 1));
    auto decoded = unescape(raw);
    if (!decoded)
        return t;
    t.path = std::move(*decoded);
    if (escapePath(t.path) != raw)
        t.rawPath = std::string(raw);
    t.valid = true;
    return t;
}

}  // namespace lumora
