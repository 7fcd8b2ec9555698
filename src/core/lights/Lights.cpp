#include "core/lights/Lights.hpp"

#include "core/base/Digest.hpp"

namespace panelwick {

std::string LightChange::summary() const {
    std::string out;
    auto word = [&out](std::string_view text) {
        if (!out.empty()) out.push_back(' ');
        out.append(text);
    };
    if (on) word(*on ? "on" : "off");
    if (brightness) word("brightness " + std::to_string(*brightness));
    if (temperature) word("temperature " + std::to_string(*temperature));
    return out;
}

std::string ElgatoLights::id(std::string_view serviceName) { return SHA256::shortID(serviceName); }

}  // namespace panelwick
