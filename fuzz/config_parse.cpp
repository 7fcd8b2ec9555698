// The configuration file is edited by hand: any text must be read or refused with a
// ConfigError, never crash, leak or hang. Reading is pure, so the same text gives the
// same result again, and what is read keeps the naming rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/Text.hpp"
#include "core/config/Config.hpp"

using namespace panelwick;

namespace {

std::variant<Config, std::string> read(std::string_view text) {
    try {
        return ConfigLoader::parse(text);
    } catch (const ConfigError& e) {
        return e.message();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = read(text);
    if (read(text) != first) std::abort();
    if (const auto* message = std::get_if<std::string>(&first)) {
        // One finished sentence for the status menu.
        if (message->empty() || !text::isValidUTF8(*message)) std::abort();
        return 0;
    }
    const Config& config = std::get<Config>(first);
    for (const auto& button : config.pinned) {
        if (!ConfigLoader::isValidID(button.id)) std::abort();
        if (const auto* app = std::get_if<Action::App>(&button.action.value))
            if (!ConfigLoader::isValidBundleID(app->bundleID)) std::abort();
    }
    return 0;
}
