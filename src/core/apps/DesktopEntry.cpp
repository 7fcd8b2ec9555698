/*
 * Turns the text of a desktop entry into a DesktopEntry, an Exec value into an argument list, and
 * a relative file path into an id. The Exec value passes through two decoding layers whose order
 * matters: parse undoes the string escapes first, and commandArguments expects that decoded text
 * and undoes the quoting and field codes. The three functions share no state, and input they
 * cannot use gives nullopt.
 */
#include "core/apps/DesktopEntry.hpp"

namespace panelwick {

namespace {
constexpr std::string_view mainGroup = "Desktop Entry";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text. A '\r' is dropped only at the end, so lines ending
// in "\r\n" read like those ending in "\n".
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()))) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The string escapes: \s \n \t \r \\; any other backslash stays as written.
std::string unescaped(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // A backslash in last place has no partner and is kept. The same test keeps v[i + 1] in
        // range below.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[i + 1]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: out += v[i]; out += v[i + 1]; break;
        }
        // Both characters of the pair are used up, so the second backslash of a pair cannot begin
        // another escape.
        ++i;
    }
    return out;
}
}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inMain = false, seenMain = false;
    // Flags, not emptiness, mark a key as taken: an empty first "Name=" still wins over a later
    // one with text.
    bool haveType = false, haveName = false, haveNoDisplay = false, haveHidden = false, haveIcon = false, haveExec = false,
         haveClass = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = trimmed(text.substr(0, end));
        // Without a final newline, end is npos and end + 1 would wrap to 0, so the text would
        // never shrink and the loop would not finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (seenMain && inMain) break;  // the main group is over
            // A line of just "[" fails the test for ']' first, so size() - 2 is not evaluated
            // where it would wrap.
            inMain = line.back() == ']' && line.substr(1, line.size() - 2) == mainGroup;
            seenMain = seenMain || inMain;
            continue;
        }
        if (!inMain) continue;
        // The first '=' splits the line, so a value may hold more of them. A localised key such as
        // "Name[de]" matches no name below and is passed over.
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto key = trimmed(line.substr(0, eq));
        auto value = trimmed(line.substr(eq + 1));
        if (key == "Type" && !haveType) {
            entry.type = unescaped(value);
            haveType = true;
        } else if (key == "Name" && !haveName) {
            entry.name = unescaped(value);
            haveName = true;
        } else if (key == "NoDisplay" && !haveNoDisplay) {
            // Just the exact word counts: "True" or "1" reads as false.
            entry.noDisplay = value == "true";
            haveNoDisplay = true;
        } else if (key == "Hidden" && !haveHidden) {
            entry.hidden = value == "true";
            haveHidden = true;
        } else if (key == "Icon" && !haveIcon) {
            entry.icon = unescaped(value);
            haveIcon = true;
        } else if (key == "Exec" && !haveExec) {
            entry.exec = unescaped(value);
            haveExec = true;
        } else if (key == "StartupWMClass" && !haveClass) {
            entry.startupWMClass = unescaped(value);
            haveClass = true;
        }
    }
    if (!seenMain) return std::nullopt;
    return entry;
}

std::optional<std::vector<std::string>> DesktopEntry::commandArguments(std::string_view exec) {
    struct Word {
        std::string text;
        bool onlyCodes = true;  // nothing but field codes so far: such a word is dropped
    };
    std::vector<Word> words;
    std::optional<Word> word;
    bool quoted = false;
    auto literal = [&](char c) {
        if (!word) word = Word{};
        word->text += c;
        word->onlyCodes = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                literal(exec[++i]);
            } else if (c == '%' && i + 1 < exec.size()) {
                if (exec[++i] == '%') literal('%');
            } else {
                literal(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (word) words.push_back(std::move(*word));
            word.reset();
        } else if (c == '"') {
            // An opening quote makes the word count even if nothing follows, so "" passes an empty
            // argument. Quoted and bare text that touch form one word.
            quoted = true;
            if (!word) word = Word{};
            word->onlyCodes = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            // A field code starts a word without marking it as real text. From "app %f --x=%U"
            // come "app" and "--x=", while the word holding just %f is dropped.
            if (exec[++i] == '%') literal('%');
            else if (!word) word = Word{};
        } else {
            literal(c);
        }
    }
    if (quoted) return std::nullopt;
    if (word) words.push_back(std::move(*word));
    std::vector<std::string> out;
    for (auto& w : words)
        if (!w.onlyCodes) out.push_back(std::move(w.text));
    // An empty first word, as from a leading "", names no program.
    if (out.empty() || out.front().empty()) return std::nullopt;
    return out;
}

std::optional<std::string> DesktopEntry::idFor(std::string_view relativePath) {
    constexpr std::string_view suffix = ".desktop";
    // The test is <= because ".desktop" alone would leave no id.
    if (relativePath.size() <= suffix.size() || !relativePath.ends_with(suffix)) return std::nullopt;
    relativePath.remove_suffix(suffix.size());
    std::string id;
    for (char c : relativePath) id += c == '/' ? '-' : c;
    // "kde/.desktop" turns into "kde-", which has no file name after the folder, and gives no id.
    if (id.empty() || id.back() == '-') return std::nullopt;
    return id;
}

}  // namespace panelwick
