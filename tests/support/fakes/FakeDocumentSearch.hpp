// A document search whose results a test hands over, recording every query.
#pragma once

#include <memory>
#include <vector>

#include "platform/recent/DocumentSearch.hpp"

namespace panelwick::test {

class FakeDocumentSearch : public DocumentSearch {
public:
    struct Search {
        Query query;
        Results results;
        bool running = true;
    };

    std::unique_ptr<Running> start(Query query, Results results) override {
        searches.push_back(std::make_shared<Search>(Search{std::move(query), std::move(results)}));
        if (startFails) {
            searches.back()->running = false;
            return nullptr;
        }
        return std::make_unique<Handle>(searches.back());
    }

    // Hands the results to the newest search, as its thread would; false when it has stopped.
    bool deliver(std::vector<RecentCandidate> candidates) {
        if (searches.empty() || !searches.back()->running) return false;
        searches.back()->results(std::move(candidates));
        return true;
    }
    bool running() const { return !searches.empty() && searches.back()->running; }

    bool startFails = false;
    std::vector<std::shared_ptr<Search>> searches;

private:
    struct Handle : Running {
        explicit Handle(std::shared_ptr<Search> s) : search(std::move(s)) {}
        ~Handle() override { search->running = false; }
        std::shared_ptr<Search> search;
    };
};

}  // namespace panelwick::test
