// A bundle whose answers a test sets.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/Bundle.hpp"

namespace panelwick::test {

// Returns whatever the test put in its public fields; as it starts out, it is not installed, has
// an empty resources folder and knows no identifier, version or build.
class FakeBundle : public Bundle {
public:
    bool isInstalled() const override { return installed; }
    std::string resources() const override { return resourcesFolder; }
    std::optional<std::string> identifier() const override { return id; }
    std::optional<std::string> version() const override { return versionText; }
    std::optional<std::string> build() const override { return buildText; }

    bool installed = false;
    std::string resourcesFolder;
    std::optional<std::string> id, versionText, buildText;
};

}  // namespace panelwick::test
