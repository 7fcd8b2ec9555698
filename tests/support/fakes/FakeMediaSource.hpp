// A media source for tests: it answers what the test sets and writes down what it is asked.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaSource.hpp"

namespace panelwick::test {

class FakeMediaSource final : public MediaSource {
public:
    bool spotify = false;                // the music app's player is on the bus
    std::optional<std::string> current;  // the record's player
    std::map<std::string, mpris::Reading> players;  // what each answers; absent ones do not
    // Answered in turn, one per ask; the last one stays once the list is used up.
    std::vector<std::optional<std::string>> artworkAnswers;
    // "read <name>", "artwork <name>", "send <name> play_pause"
    std::vector<std::string> asked;
    std::function<void()> changed;  // empty while not followed

    // A player's signal, as the source hands it on.
    void announce() {
        if (changed) changed();
    }

    void follow(std::function<void()> callback) override { changed = std::move(callback); }
    bool spotifyRunning() override { return spotify; }
    std::optional<std::string> currentPlayer() override { return current; }
    std::optional<mpris::Reading> read(const std::string& name) override {
        asked.push_back("read " + name);
        auto found = players.find(name);
        if (found == players.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> artwork(const std::string& name, std::size_t maxBytes) override {
        asked.push_back("artwork " + name);
        if (artworkAnswers.empty()) return std::nullopt;
        auto answer = artworkAnswers.size() > artworkAsked_ ? artworkAnswers[artworkAsked_] : artworkAnswers.back();
        ++artworkAsked_;
        if (answer && answer->size() > maxBytes) return std::nullopt;
        return answer;
    }
    bool send(const std::string& name, MediaCommand command) override {
        asked.push_back("send " + name + " " + std::string(MediaCommands::rawValue(command)));
        return true;
    }

private:
    std::size_t artworkAsked_ = 0;
};

}  // namespace panelwick::test
