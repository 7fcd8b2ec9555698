// Reads arbitrary text as sway's window tree, workspace list and events, and checks that
// what comes out is clean: valid UTF-8, no control characters, within the length caps, and
// that a workspace command never carries a quote or a line of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/apps/windows/SwayIpc.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

namespace {

void checkClean(const std::string& text, std::size_t limit) {
    if (!text::isValidUTF8(text) || text::characterCount(text) > limit) std::abort();
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
}

void checkWindow(const SwayIpc::Window& w) {
    checkClean(w.title, SwayIpc::titleLimit);
    checkClean(w.appId, SwayIpc::appIdLimit);
    checkClean(w.instance, SwayIpc::appIdLimit);
    if (w.pid < 0 || (w.scratchpad && !w.workspace.empty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto windows = SwayIpc::parseTree(input)) {
        for (std::size_t i = 0; i < windows->size(); ++i) {
            checkWindow((*windows)[i]);
            if (i > 0 && (*windows)[i - 1].id > (*windows)[i].id) std::abort();
        }
    }
    if (auto workspaces = SwayIpc::parseWorkspaces(input)) {
        for (std::size_t i = 0; i < workspaces->size(); ++i) {
            auto command = SwayIpc::showWorkspaceCommand(*workspaces, i);
            if (!command) continue;
            const std::string_view c = *command;
            if (c.starts_with("workspace number ")) continue;
            if (!c.starts_with("workspace \"") || !c.ends_with('"') || c.size() < 13) std::abort();
            const std::string_view name = c.substr(11, c.size() - 12);
            if (name.find_first_of("\"\\\n\r") != std::string_view::npos) std::abort();
        }
    }
    for (std::uint32_t type : {SwayIpc::windowEvent, SwayIpc::workspaceEvent}) {
        if (auto event = SwayIpc::parseEvent(type, input)) {
            checkClean(event->change, SwayIpc::appIdLimit);
            if (event->window) checkWindow(*event->window);
        }
    }
    (void)SwayIpc::succeeded(input);
    return 0;
}
