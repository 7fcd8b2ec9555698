// A process's cgroup path is partly its own choice (a user may make cgroups below a delegated
// one), and it names an app id: what comes out must never be able to stand for a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/RunningAppRules.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto id = RunningAppRules::scopeAppID(text)) {
        if (id->empty() || id->find('/') != std::string::npos || id->find('\0') != std::string::npos) std::abort();
        // The unit it came from is on a line of the text, so the id cannot be longer.
        if (id->size() > text.size()) std::abort();
    }
    // Window classes are the app's own choice too: any bytes match or not, and a match is
    // an entry of the list.
    const auto cut = text.find('\n');
    const auto first = text.substr(0, cut);
    const auto rest = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    const std::vector<WindowMatchEntry> entries = {{.id = rest, .command = first}, {.id = "x", .startupWMClass = rest}};
    if (const auto i = RunningAppRules::windowEntry(first, rest, entries); i && *i >= entries.size()) std::abort();
    return 0;
}
