// The access state kept in the support folder: for now the paired devices, devices.json.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Pairing.hpp"
#include "platform/Paths.hpp"

namespace panelwick {

class AccessStore {
public:
    explicit AccessStore(const Paths& paths);

    // Every file problem, worded for the agent log; does nothing until set.
    std::function<void(const std::string&)> onProblem;

    std::string folder() const { return folder_; }
    std::string devicesPath() const { return folder_ + "/devices.json"; }

    // The paired devices in file order; none, silently, when there is no file; none, with a
    // problem reported, when it cannot be read or decoded.
    std::vector<Device> loadDevices() const;
    // Writes devices.json atomically with mode 0600, making the folder first; a failure is
    // reported and the file stays as it was.
    void saveDevices(const std::vector<Device>& devices) const;

private:
    void problem(const std::string& text) const {
        if (onProblem) onProblem(text);
    }

    std::string folder_;
};

}  // namespace panelwick
