#include "agent/lights/LightsControl.hpp"

namespace panelwick {

void LightsControl::setTrusted(std::vector<Subnet> subnets) { trusted_ = std::move(subnets); }

// No light is discovered yet.
std::vector<Light> LightsControl::lights() const { return {}; }

// With no light known, every light asked for has gone.
std::string LightsControl::set(const Light&, const LightChange&) { return "light has gone"; }

}  // namespace panelwick
