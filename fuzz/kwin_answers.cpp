// KWin's reports carry other apps' titles and class names: the reader is total and bounded,
// what it keeps is clean, and no text it accepts can change the script a command makes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/apps/windows/KWinScript.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

namespace {

void clean(std::string_view text, std::size_t limit) {
    if (!text::isValidUTF8(text) || text::characterCount(text) > limit) std::abort();
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto report = KWinScript::parse(text)) {
        if (report->windows.size() > KWinScript::windowLimit || report->desktopCount < 0) std::abort();
        if (report->currentDesktop && (*report->currentDesktop < 0 || *report->currentDesktop >= report->desktopCount))
            std::abort();
        std::set<std::string> ids;
        for (const auto& w : report->windows) {
            if (!KWinScript::isWindowId(w.id) || !ids.insert(w.id).second || w.pid < 0) std::abort();
            if (w.desktop < -1 || w.desktop >= report->desktopCount) std::abort();
            clean(w.caption, KWinScript::titleLimit);
            for (const auto* name : {&w.resourceClass, &w.resourceName, &w.desktopFile}) clean(*name, KWinScript::nameLimit);
        }
        if (report->active && !ids.contains(*report->active)) std::abort();
        KWinScript::WindowNumbers numbers;
        if (numbers.assign(report->windows).size() != report->windows.size()) std::abort();
    }
    // Any text as a window id either is refused or sits inside one string literal.
    const KWinScript::Target target{":1.1", "/w", "w.i", "R"};
    const auto script = KWinScript::command(target, {.action = KWinScript::Command::Action::activate,
                                                     .window = std::string(text)});
    if (script && !KWinScript::isWindowId(text)) std::abort();
    const std::string literal = KWinScript::quoted(text);
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') std::abort();
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        const auto c = static_cast<unsigned char>(literal[i]);
        if (c < 32 || c == 127) std::abort();
        if (c == '\\') ++i;
        else if (c == '"') std::abort();
    }
    return 0;
}
