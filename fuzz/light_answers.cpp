// The lights' answers and announced names come from the network: every reader is total,
// bounded and keeps its results in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/Text.hpp"
#include "core/lights/Lights.hpp"
#include "core/pairing/NetworkPolicy.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto state = ElgatoLights::parse(text)) {
        if (!LightState::brightnessRange.contains(state->brightness) ||
            !LightState::temperatureRange.contains(state->temperature))
            std::abort();
        if (ElgatoLights::parse(ElgatoLights::body(*state)) != state) std::abort();
    }
    for (const auto& name : {ElgatoLights::displayName(text), std::optional(ElgatoLights::cleanName(text))}) {
        if (!name) continue;
        if (name->empty() || !text::isValidUTF8(*name) || text::characterCount(*name) > 40) std::abort();
        if (name->find_first_of("\r\n\v\f") != std::string::npos) std::abort();
    }
    if (ElgatoLights::id(text).size() != 16) std::abort();
    // The first line doubles as a host to test against a subnet.
    const auto head = text.substr(0, text.find('\n'));
    if (ElgatoLights::mayUse(head, 9123, {{"192.168.1.0", "255.255.255.0"}}) && !NetworkPolicy::isIPv4(head))
        std::abort();
    return 0;
}
