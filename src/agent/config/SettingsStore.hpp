// The settings file: which switches are off on this machine.
#pragma once

#include <string>

#include "core/config/MacSettings.hpp"
#include "platform/runtime/Paths.hpp"

namespace panelwick {

class SettingsStore {
public:
    explicit SettingsStore(const Paths&);
    // "<support folder>/settings.json".
    std::string url() const;
    // The saved switches; all on when the file cannot be read.
    MacSettings load() const;
    // Writes the file atomically, making its folder first. A failure is ignored: the
    // change then holds for this run only.
    void save(const MacSettings&) const;

private:
    std::string folder_;
};

}  // namespace panelwick
