// The key lights on trusted networks.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/lights/Lights.hpp"

namespace panelwick {

class LightsControl {
public:
    // A trusted subnet: dotted IPv4 address and mask.
    using Subnet = std::pair<std::string, std::string>;

    // Idle: no lights, no trusted subnets.
    LightsControl() = default;
    virtual ~LightsControl() = default;
    LightsControl(const LightsControl&) = delete;
    LightsControl& operator=(const LightsControl&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // A different list restarts the discovery of lights.
    virtual void setTrusted(std::vector<Subnet> subnets);
    const std::vector<Subnet>& trusted() const { return trusted_; }
    virtual std::vector<Light> lights() const;
    // "light has gone", "refused: not on a trusted network" or "ok".
    virtual std::string set(const Light& light, const LightChange& change);

protected:
    std::vector<Subnet> trusted_;
};

}  // namespace panelwick
