// The shell extension's answers carry other apps' titles and classes: whatever arrives, the
// reader is total, keeps its limits, and lists only clean text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/apps/windows/GnomeWindows.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

namespace {
// The limit counts characters, not bytes, and an abort is how a broken rule reaches the fuzzer.
void clean(const std::string& field, std::size_t limit) {
    if (!text::isValidUTF8(field) || text::characterCount(field) > limit) std::abort();
    // With a signed char, bytes of 128 and up would be negative and fail the control character
    // test.
    for (unsigned char c : field)
        if (c < 32 || c == 127) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)GnomeExtension::formFor(text);
    const auto state = GnomeWindows::parse(text);
    if (!state) return 0;
    if (state->windows.size() > GnomeWindows::windowLimit) std::abort();
    std::set<std::uint64_t> ids;
    for (const auto& w : state->windows) {
        // insert reports a repeated id, and the set it fills serves the focus check below.
        if (w.id == 0 || !ids.insert(w.id).second || w.pid < 0) std::abort();
        // -1 is let through as well as the indices from 0 to one below the limit.
        if (w.workspace < -1 || w.workspace >= GnomeWindows::workspaceLimit) std::abort();
        clean(w.title, GnomeWindows::titleLimit);
        clean(w.appClass, GnomeWindows::nameLimit);
        clean(w.instance, GnomeWindows::nameLimit);
    }
    // Needs every id, so it comes after the loop.
    if (state->focus && !ids.contains(*state->focus)) std::abort();
    if (state->workspaces < 0 || state->workspaces > GnomeWindows::workspaceLimit) std::abort();
    // With 4 workspaces the current one is 0 to 3, with none it must be unset.
    if (state->workspace && (*state->workspace < 0 || *state->workspace >= state->workspaces)) std::abort();
    return 0;
}
