/*
 * Splits an absolute URL into its parts and refuses the text at the first part that breaks the
 * rules. Url::parse takes the scheme and the authority off the front, then cuts the fragment and
 * the query off the back, and what remains is the path. Each part is checked against its own
 * character set before it is stored, with percent escapes left as written. decodedPath later
 * decodes the stored path on request.
 */
#include "core/base/Url.hpp"

#include <algorithm>

namespace panelwick {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked isHexDigit first; any other character gives a meaningless number.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == ';' || c == '=';
}
// "%" is in none of these sets because isComponent handles escapes itself. "?" and "#" are missing
// here, so neither can stay raw in a path.
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }

// Every character is allowed by `allowed`, and every "%" starts an escape of two hex digits.
template <typename Allowed>
bool isComponent(std::string_view s, Allowed allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2
            // refuses it before s[i + 1] is read.
            if (i + 2 >= s.size()) return false;
            if (!isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return false;
            i += 2;
        } else if (!allowed(s[i])) {
            return false;
        }
    }
    return true;
}

// Dot-separated labels of letters, digits, "-" and "_"; no label empty.
bool isHostName(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '.'; });
}

std::optional<std::uint16_t> readPort(std::string_view s) {
    // Five digits at most keep the sum at 99999 or less, so it cannot overflow; "65536" gets past
    // this line and fails the range check below. The leading zero test also refuses port "0".
    if (s.empty() || s.size() > 5 || s.front() == '0') return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for `b` and would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    // Printable ASCII only: no space, no control character, no raw UTF-8.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; })) return std::nullopt;

    Url url;
    url.text = std::string(text);

    std::size_t colon = text.find(':');
    // An empty text has no colon and stops at the first test, so text[0] is never read from it.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    std::string_view scheme = text.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }))
        return std::nullopt;
    url.scheme = std::string(scheme);
    std::string_view rest = text.substr(colon + 1);

    // Without "//" there is no authority: "mailto:a@b" skips this block, keeps host empty and ends
    // up with the path "a@b".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);

        std::size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            // A second "@" is read differently by different parsers; none of them is trusted.
            if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
            std::string_view userInfo = authority.substr(0, at);
            if (!isComponent(userInfo, isUserInfoChar)) return std::nullopt;
            // The first colon splits, so "u:p:q" gives the user "u" and the password "p:q". With
            // no colon, `split` is npos and the user takes the whole text.
            std::size_t split = userInfo.find(':');
            url.user = std::string(userInfo.substr(0, split));
            if (split != std::string_view::npos) url.password = std::string(userInfo.substr(split + 1));
            authority.remove_prefix(at + 1);
        }
        std::size_t portColon = authority.find(':');
        std::string_view host = authority.substr(0, portColon);
        if (!isHostName(host)) return std::nullopt;
        if (portColon != std::string_view::npos) {
            url.port = readPort(authority.substr(portColon + 1));
            if (!url.port) return std::nullopt;
        }
        std::string lowered(host);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        url.host = std::move(lowered);
    } else if (equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https")) {
        // Browsers find a host in "https:host" or "https:/host"; we do not guess.
        return std::nullopt;
    }

    // Cuts what follows `mark` off `rest` into `part`; false when that text is not allowed.
    auto cutAfter = [&rest](char mark, std::optional<std::string>& part) {
        // Without the mark the part stays none, while a mark with nothing after it stores an empty
        // string, so "a:b?" and "a:b" remain distinct. A second "#" lands in the fragment's tail
        // and is refused, as isQueryChar does not allow it.
        std::size_t at = rest.find(mark);
        if (at == std::string_view::npos) return true;
        std::string_view tail = rest.substr(at + 1);
        if (!isComponent(tail, isQueryChar)) return false;
        part = std::string(tail);
        rest = rest.substr(0, at);
        return true;
    };
    // The fragment first: a "?" after the "#" belongs to it.
    if (!cutAfter('#', url.fragment) || !cutAfter('?', url.query)) return std::nullopt;
    if (!isComponent(rest, isPathChar)) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". An escaped "%2F" comes out as "/"
// and can no longer be told from a separator. A malformed escape, possible when `path` was set by
// other means than parse, is copied as it stands.
std::string Url::decodedPath() const {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && isHexDigit(path[i + 1]) && isHexDigit(path[i + 2])) {
            out += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

}  // namespace panelwick
