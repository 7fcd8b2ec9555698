// Paths under one test folder.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/Paths.hpp"

namespace panelwick::test {

// Builds the folder strings from one root when constructed and afterwards hands out those stored
// strings. Nothing here touches the disk, so a folder exists only if something else creates it.
class FakePaths : public Paths {
public:
    // With root /t the support folder is /t/config/QVX-Panelwick, inside the config folder, while
    // the logs sit under /t/state, which no accessor returns on its own.
    explicit FakePaths(std::string root)
        : home_(root + "/home"),
          config_(root + "/config"),
          data_(root + "/data"),
          support_(root + "/config/QVX-Panelwick"),
          logs_(root + "/state/QVX-Panelwick"),
          applications_{root + "/data/applications", root + "/share1/applications", root + "/share2/applications"} {}

    std::string home() const override { return home_; }
    std::string supportFolder() const override { return support_; }
    std::string logsFolder() const override { return logs_; }
    std::string configHome() const override { return config_; }
    std::string dataHome() const override { return data_; }
    std::vector<std::string> applicationFolders() const override { return applications_; }

    std::string home_, config_, data_, support_, logs_;
    std::vector<std::string> applications_;
};

}  // namespace panelwick::test
