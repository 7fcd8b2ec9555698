// Desktop entries come from any package on the machine: the parser must take anything,
// and an entry written back as a file, its texts escaped, reads back as the same entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/apps/DesktopEntry.hpp"

using namespace panelwick;

namespace {

// Uses the desktop entry format's own escapes. A raw line feed would end the value early and turn
// the rest into another line, and a lone backslash would be read as the start of an escape. A
// space followed by a backslash comes out as \s\\.
std::string escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case ' ': out += "\\s"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    return out;
}

// Any field that parse() fills and the comparison in the fuzz target looks at has to be written
// here, or a correct parser would fail the round trip.
std::string written(const DesktopEntry& e) {
    return "[Desktop Entry]\nType=" + escaped(e.type) + "\nName=" + escaped(e.name) +
           "\nNoDisplay=" + (e.noDisplay ? "true" : "false") + "\nHidden=" + (e.hidden ? "true" : "false") +
           "\nIcon=" + escaped(e.icon) + "\nExec=" + escaped(e.exec) + "\nStartupWMClass=" + escaped(e.startupWMClass) +
           "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto entry = DesktopEntry::parse(text)) {
        const auto again = DesktopEntry::parse(written(*entry));
        if (!again || *again != *entry) std::abort();
        // An app that counts as listed must have a name to show and be of type Application.
        if (entry->isListedApp() && (entry->name.empty() || entry->type != "Application")) std::abort();
        (void)DesktopEntry::commandArguments(entry->exec);
    }
    // The same bytes serve a second time as a path, and no id may be empty, hold a slash or end in
    // a dash.
    if (const auto id = DesktopEntry::idFor(text)) {
        if (id->empty() || id->find('/') != std::string::npos || id->back() == '-') std::abort();
    }
    return 0;
}
