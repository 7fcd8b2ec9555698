// Default apps a test sets, counting the lookups.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/apps/DefaultApps.hpp"

namespace panelwick::test {

// Answers lookups from two maps that a test fills, giving nullopt for a scheme or extension with
// no entry. Schemes are counted as one total and extensions per key, and both counts rise before
// the search, so misses count too.
class FakeDefaultApps : public DefaultApps {
public:
    std::optional<std::string> forScheme(const std::string& scheme) override {
        ++schemeLookups;
        auto it = schemes.find(scheme);
        if (it == schemes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> forExtension(const std::string& extension) override {
        ++extensionLookups[extension];
        auto it = extensions.find(extension);
        if (it == extensions.end()) return std::nullopt;
        return it->second;
    }

    std::map<std::string, std::string> schemes, extensions;
    int schemeLookups = 0;
    std::map<std::string, int> extensionLookups;
};

}  // namespace panelwick::test
