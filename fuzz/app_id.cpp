// An app's id comes from dashboards, icon paths, saved lists, the bus and other packages'
// desktop entries. One rule decides it: an id it passes holds only desktop-id characters
// and names no path, hidden file or option, and every reader takes exactly those ids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/apps/Badge.hpp"
#include "core/apps/LauncherFile.hpp"
#include "core/base/Json.hpp"
#include "core/base/Text.hpp"
#include "core/config/Config.hpp"
#include "core/http/Router.hpp"
#include "core/protocol/Protocol.hpp"

using namespace panelwick;

namespace {

bool desktopIDCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string id(reinterpret_cast<const char*>(data), size);
    const bool valid = ConfigLoader::isValidBundleID(id);

    if (valid) {
        require(!id.empty() && id.size() <= 64);
        for (unsigned char c : id) require(desktopIDCharacter(c));
        require(id.front() != '.' && id.front() != '-' && id.back() != '.');
        require(id.find("..") == std::string::npos);
        require(ConfigLoader::isValidID(id) && ConfigLoader::isValidAppName(id));
    }

    // The icon route.
    static const Router router = Router::loopback(8442);
    const HTTPRequest request{.method = "GET", .path = "/icon/" + id + ".png", .headers = {{"host", "127.0.0.1:8442"}}};
    const Route route = router.route(request, false, false, std::nullopt);
    if (const auto* icon = std::get_if<Route::Icon>(&route.value))
        require(valid && icon->bundleID == id);
    else
        require(!valid);

    // A launcher-entry signal's app.
    require(Badge::launcherEntryID("application://" + id + ".desktop") == (valid ? std::optional(id) : std::nullopt));

    if (!text::isValidUTF8(id)) return 0;
    // The saved launcher list.
    auto saved = LauncherFile::decode(LauncherFile::encode({id}));
    require(saved && saved->bundleIDs == (valid ? std::vector<std::string>{id} : std::vector<std::string>{}));

    // A dashboard's taps on the app.
    json::Value message{{"type", "app"}, {"verb", "activate"}, {"bundleID", id}};
    const std::string text = json::write(message);
    if (text.size() > ClientMessage::maxBytes) return 0;
    auto parsed = ClientMessage::parse(text);
    if (valid)
        require(parsed && *parsed == ClientMessage{ClientMessage::App{AppVerb::activate, id}});
    else
        require(!parsed);
    // Its launcher button: taken for any app the rule passes.
    const std::string tap = json::write(json::Value{{"type", "action"}, {"id", "launch." + id}});
    if (valid && tap.size() <= ClientMessage::maxBytes) require(ClientMessage::parse(tap).has_value());
    return 0;
}
