/*
 * Builds the JavaScript that runs inside KWin and reads back the JSON reports it sends. Each
 * script is one function: a shared prelude with the report target and limits filled in, then a
 * body that either connects to signals and stays, or acts once and reports. Window ids are
 * compared in lower case on both sides, and limits are applied in the script and again when a
 * report is parsed. Parsed windows can then be given small stable numbers, which the caller renews
 * by passing in each new list.
 */
#include "core/apps/windows/KWinScript.hpp"

#include <climits>
#include <set>

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

namespace panelwick::KWinScript {

namespace {

// Numbers in a script are JavaScript doubles: exact up to 2^53.
constexpr std::uint64_t largestToken = 1ull << 53;
// Commands take indexes below this and reports take counts up to it, so the highest index either
// side accepts is 65534.
constexpr int desktopLimit = 0xffff;

// What both scripts share: how windows, the active one and the Desktops read on either
// KWin, and the report itself. Texts are cut and lone surrogates replaced here, so the
// report is valid UTF-8 whatever a title holds.
constexpr std::string_view prelude = R"js(
var plasma6 = typeof workspace.clientList !== "function";
function all() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
function text(v, n) {
  var s = v === undefined || v === null ? "" : String(v), out = "";
  for (var i = 0; i < s.length && i < n; ++i) {
    var c = s.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      var d = i + 1 < s.length ? s.charCodeAt(i + 1) : 0;
      if (d >= 0xdc00 && d <= 0xdfff) { out += s.charAt(i) + s.charAt(i + 1); ++i; continue; }
      out += "\ufffd";
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      out += "\ufffd";
    } else {
      out += s.charAt(i);
    }
  }
  return out;
}
function key(v) {
  var s = String(v).toLowerCase();
  return s.charAt(0) === "{" ? s : "{" + s + "}";
}
function desktopCount() {
  return typeof workspace.desktops === "number" ? workspace.desktops : workspace.desktops.length;
}
function indexOf(d) {
  var list = workspace.desktops;
  for (var i = 0; d && i < list.length; ++i) if (list[i] === d || list[i].id === d.id) return i;
  return -1;
}
function current() {
  return typeof workspace.currentDesktop === "number" ? workspace.currentDesktop - 1 : indexOf(workspace.currentDesktop);
}
function show(d) {
  if (typeof workspace.currentDesktop === "number") workspace.currentDesktop = d + 1;
  else if (d < workspace.desktops.length) workspace.currentDesktop = workspace.desktops[d];
}
function desktopOf(w) {
  if (w.onAllDesktops) return -1;
  if (typeof w.desktop === "number") return w.desktop > 0 ? w.desktop - 1 : -1;
  var list = w.desktops;
  return list && list.length === 1 ? indexOf(list[0]) : -1;
}
function kind(w) {
  if (w.normalWindow) return w.transient ? "dialog" : "normal";
  return w.dialog ? "dialog" : "panel";
}
function activeWindow() { return plasma6 ? workspace.activeWindow : workspace.activeClient; }
function find(id) {
  var list = all();
  for (var i = 0; i < list.length; ++i) if (list[i] && key(list[i].internalId) === id) return list[i];
  return null;
}
function report(token, gone) {
  var list = all(), windows = [];
  for (var i = 0; i < list.length && windows.length < @windows@; ++i) {
    var w = list[i];
    if (!w || w === gone || w.deleted || w.managed === false) continue;
    windows.push({id: key(w.internalId), pid: typeof w.pid === "number" ? w.pid : 0,
                  resourceClass: text(w.resourceClass, @name@), resourceName: text(w.resourceName, @name@),
                  desktopFile: text(w.desktopFileName, @name@), caption: text(w.caption, @title@),
                  minimized: !!w.minimized, fullScreen: !!w.fullScreen, kind: kind(w), desktop: desktopOf(w)});
  }
  var a = activeWindow();
  callDBus(@service@, @path@, @interface@, @method@,
           JSON.stringify({token: token, windows: windows, active: a && a !== gone ? key(a.internalId) : null,
                           desktop: current(), desktops: desktopCount()}));
}
)js";

// The signal lists name those of both KWin generations; one the running KWin lacks is skipped by
// the test for connect. Windows already present are watched first, later ones as they are added,
// and the last call sends the initial report. A removed window is passed to report as gone,
// because it may still be in KWin's list, or still be the active one, while the signal runs.
constexpr std::string_view watching = R"js(
var windowSignals = ["captionChanged", "minimizedChanged", "clientMinimized", "clientUnminimized",
                     "fullScreenChanged", "desktopChanged", "desktopsChanged", "windowClassChanged",
                     "desktopFileNameChanged"];
function changed() { report(0, null); }
function watch(w) {
  if (!w) return;
  for (var i = 0; i < windowSignals.length; ++i) {
    var s = w[windowSignals[i]];
    if (s && typeof s.connect === "function") s.connect(changed);
  }
}
function on(names, handler) {
  for (var i = 0; i < names.length; ++i) {
    var s = workspace[names[i]];
    if (s && typeof s.connect === "function") s.connect(handler);
  }
}
var present = all();
for (var i = 0; i < present.length; ++i) watch(present[i]);
on(["clientAdded", "windowAdded"], function (w) { watch(w); changed(); });
on(["clientRemoved", "windowRemoved"], function (w) { report(0, w); });
on(["clientActivated", "windowActivated", "currentDesktopChanged", "numberDesktopsChanged", "desktopsChanged",
    "desktopPresenceChanged", "clientMinimized", "clientUnminimized", "clientFullScreenSet"], changed);
changed();
)js";

// Fills each "@name@" of the text in one pass, so no filled value is read again.
std::string filled(std::string_view text, const std::map<std::string, std::string, std::less<>>& values) {
    std::string out;
    out.reserve(text.size() + 256);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find('@', at);
        const auto close = open == std::string_view::npos ? open : text.find('@', open + 1);
        // No complete pair of signs is left, so the rest is copied as it stands after the loop.
        if (close == std::string_view::npos) break;
        const auto value = values.find(text.substr(open + 1, close - open - 1));
        // An unknown name is kept, and the search resumes at its closing sign, which may open the
        // next name. With only "name" known, "a@x@name@" first yields "a@x", then the value of
        // "name".
        if (value == values.end()) {
            out.append(text.substr(at, close - at));
            at = close;
            continue;
        }
        out.append(text.substr(at, open - at)).append(value->second);
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

// The body comes after the filled prelude: nothing in it is read for names.
std::string withTarget(std::string_view body, const Target& target) {
    // The function wrapper keeps the script's variables and helpers local to it.
    std::string script = "(function () {\n";
    // The target's texts go in as complete quoted literals and the limits as bare numbers, so the
    // prelude must not put quotes around its placeholders.
    script += filled(prelude, {{"service", KWinScript::quoted(target.service)},
                               {"path", KWinScript::quoted(target.path)},
                               {"interface", KWinScript::quoted(target.interface)},
                               {"method", KWinScript::quoted(target.method)},
                               {"windows", std::to_string(windowLimit)},
                               // UTF-16 units: room for every character kept
                               {"title", std::to_string(titleLimit * 2)},
                               {"name", std::to_string(nameLimit * 2)}});
    script += body;
    script += "})();\n";
    return script;
}

// Matches key() in the prelude, which lower-cases KWin's ids; without it find() would miss an id
// given in upper case.
std::string lowered(std::string_view text) { return text::toLowerASCII(text); }

// Outside text as the agent keeps it: valid UTF-8, no control characters, capped.
std::string entered(std::string_view input, std::size_t limit) {
    return text::prefix(text::printable(input), limit);
}

std::string textMember(const json::Value& object, std::string_view name, std::size_t limit) {
    // A missing member becomes empty text and does not drop the window.
    return entered(json::string(object, name).value_or(""), limit);
}

}  // namespace

bool isWindowId(std::string_view text) {
    // 38 is the 36 characters of a UUID plus two braces.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = text[i];
        // Offsets count the opening brace: 8 hex digits fill 1 to 8, so the first dash is at 9,
        // and groups of 4, 4 and 4 put the others at 14, 19 and 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

std::string quoted(std::string_view input) {
    // Repaired first, so the byte checks below work on valid UTF-8 and the literal is valid too.
    const std::string text = text::repairUTF8(input);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += text[i];
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else if (byte == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            // U+2028 and U+2029 end a line in older JavaScript, even inside a string.
            out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            // Skips the two remaining bytes of the character; the loop's own step passes the
            // first.
            i += 2;
        } else {
            out += text[i];
        }
    }
    out += '"';
    return out;
}

std::string watcher(const Target& target) { return withTarget(watching, target); }

std::optional<std::string> command(const Target& target, const Command& command) {
    // Above 2^53 a double may round, and the report would come back with another token than the
    // one sent.
    if (command.token > largestToken) return std::nullopt;
    std::string body;
    switch (command.action) {
        case Command::Action::report: break;
        case Command::Action::activate:
            if (!isWindowId(command.window)) return std::nullopt;
            // The window is restored and its Desktop shown before it is made active. desktopOf
            // gives -1 for a window on every Desktop, which leaves the current one alone. A window
            // that has closed since makes find return null, and the script then only reports.
            body = "var w = find(" + KWinScript::quoted(lowered(command.window)) + ");\n"
                   "if (w) {\n"
                   "  w.minimized = false;\n"
                   "  var d = desktopOf(w);\n"
                   "  if (d >= 0 && d !== current()) show(d);\n"
                   "  if (plasma6) workspace.activeWindow = w; else workspace.activeClient = w;\n"
                   "}\n";
            break;
        case Command::Action::minimise:
            if (!isWindowId(command.window)) return std::nullopt;
            body = "var w = find(" + KWinScript::quoted(lowered(command.window)) + ");\nif (w) w.minimized = true;\n";
            break;
        case Command::Action::showDesktop:
            if (command.desktop < 0 || command.desktop >= desktopLimit) return std::nullopt;
            // The upper bound is tested in the script, since only KWin knows how many Desktops
            // exist when it runs. Index 2 gives "if (2 < desktopCount()) show(2);", which does
            // nothing with two Desktops.
            body = "if (" + std::to_string(command.desktop) + " < desktopCount()) show(" +
                   std::to_string(command.desktop) + ");\n";
            break;
    }
    // Comes after the action and outside its conditions, so the caller gets a report with its
    // token even when there was nothing to act on.
    body += "report(" + std::to_string(command.token) + ", null);\n";
    return withTarget(body, target);
}

std::optional<Report> parse(std::string_view answer) {
    // Checked before parsing, so an oversized report costs no parsing work.
    if (answer.size() > answerLimit) return std::nullopt;
    const auto document = json::parse(answer);
    if (!document || !document->is_object()) return std::nullopt;
    const auto list = document->find("windows");
    if (list == document->end() || !list->is_array()) return std::nullopt;

    Report report;
    if (!json::isAbsent(*document, "token")) {
        const auto token = json::integer(*document, "token");
        // Unlike the other fields, a token that is present but unusable refuses the whole report,
        // so it cannot pass for token 0, which the watcher sends.
        if (!token || *token < 0 || static_cast<std::uint64_t>(*token) > largestToken) return std::nullopt;
        report.token = static_cast<std::uint64_t>(*token);
    }
    const auto count = json::integer(*document, "desktops");
    // Must be read before any Desktop index, as those are checked against it. Without a usable
    // count it stays 0 and every index is left at its default.
    if (count && *count >= 1 && *count <= desktopLimit) report.desktopCount = static_cast<int>(*count);
    const auto shown = json::integer(*document, "desktop");
    if (shown && *shown >= 0 && *shown < report.desktopCount) report.currentDesktop = static_cast<int>(*shown);

    std::set<std::string, std::less<>> seen;
    for (const auto& item : *list) {
        if (report.windows.size() >= windowLimit) break;
        if (!item.is_object()) continue;
        const auto id = json::string(item, "id");
        // Compared in lower case, so the same id in another case is a repeat and the first one
        // wins. The form is tested before the insert, so the set holds just the ids of listed
        // windows.
        if (!id || !isWindowId(*id) || !seen.insert(lowered(*id)).second) continue;
        Window w;
        w.id = lowered(*id);
        const auto pid = json::integer(item, "pid");
        if (pid && *pid > 0 && *pid <= INT_MAX) w.pid = static_cast<int>(*pid);
        w.resourceClass = textMember(item, "resourceClass", nameLimit);
        w.resourceName = textMember(item, "resourceName", nameLimit);
        w.desktopFile = textMember(item, "desktopFile", nameLimit);
        w.caption = textMember(item, "caption", titleLimit);
        w.minimised = json::boolean(item, "minimized").value_or(false);
        w.fullScreen = json::boolean(item, "fullScreen").value_or(false);
        const auto kind = json::string(item, "kind");
        // A missing kind stays normal, while an unknown one becomes a panel.
        if (kind && *kind == "dialog") w.kind = Window::Kind::dialog;
        else if (kind && *kind != "normal") w.kind = Window::Kind::panel;
        const auto desktop = json::integer(item, "desktop");
        // The script's -1, for every Desktop or none found, fails the test and leaves the default
        // of -1.
        if (desktop && *desktop >= 0 && *desktop < report.desktopCount) w.desktop = static_cast<int>(*desktop);
        report.windows.push_back(std::move(w));
    }
    // The script sends null when no window is active. An id that is not among the listed windows
    // is dropped too, so a set value can be looked up in the list.
    if (const auto active = json::string(*document, "active"); active && seen.contains(lowered(*active)))
        report.active = lowered(*active);
    return report;
}

// Builds a new map from this list alone, reusing known numbers and taking fresh ones from a
// counter that only grows. Windows a and b get 1 and 2; a next list of b and c gives 2 and 3; if a
// then returns, it gets 4. Each id should occur once, as parse ensures, because a repeated new id
// would be given two numbers and only the first kept.
std::vector<std::uint64_t> WindowNumbers::assign(const std::vector<Window>& windows) {
    std::map<std::string, std::uint64_t, std::less<>> kept;
    std::vector<std::uint64_t> out;
    out.reserve(windows.size());
    for (const auto& w : windows) {
        auto it = numbers_.find(w.id);
        const std::uint64_t n = it != numbers_.end() ? it->second : next_++;
        kept.emplace(w.id, n);
        out.push_back(n);
    }
    // Replacing the map is what forgets ids missing from this list.
    numbers_ = std::move(kept);
    return out;
}

// Answers from the latest assign; an id that was not in that list has no number.
std::optional<std::uint64_t> WindowNumbers::number(std::string_view id) const {
    auto it = numbers_.find(id);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> WindowNumbers::id(std::uint64_t number) const {
    // The map is keyed by id, so this direction scans it; numbers are unique, so the first match
    // is the only one.
    for (const auto& [id, n] : numbers_)
        if (n == number) return id;
    return std::nullopt;
}

}  // namespace panelwick::KWinScript
