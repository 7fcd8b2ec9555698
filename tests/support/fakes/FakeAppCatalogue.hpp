// A catalogue holding the apps a test gives it.
#pragma once

#include <vector>

#include "platform/apps/AppCatalogue.hpp"

namespace panelwick::test {

// Answers from a list the test fills, counting listings and lookups apart so that a test can tell
// whether a caller cached. The version stays put until the test changes it, even when the list
// does.
class FakeAppCatalogue : public AppCatalogue {
public:
    std::vector<CatalogueApp> apps() override {
        ++calls;
        return list;
    }

    std::optional<CatalogueApp> find(const std::string& id) override {
        ++finds;
        for (const auto& app : list)
            if (app.id == id) return app;
        return std::nullopt;
    }

    std::uint64_t version() override { return versionNumber; }

    std::vector<CatalogueApp> list;
    std::uint64_t versionNumber = 0;
    int finds = 0;
    int calls = 0;
};

}  // namespace panelwick::test
