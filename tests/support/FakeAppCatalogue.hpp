// A catalogue holding the apps a test gives it.
#pragma once

#include <vector>

#include "platform/AppCatalogue.hpp"

namespace panelwick::test {

class FakeAppCatalogue : public AppCatalogue {
public:
    std::vector<CatalogueApp> apps() override {
        ++calls;
        return list;
    }

    std::vector<CatalogueApp> list;
    int calls = 0;
};

}  // namespace panelwick::test
