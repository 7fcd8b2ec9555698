// A media source for tests: it answers what the test sets and writes down what it is asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaSource.hpp"

namespace panelwick::test {

class FakeMediaSource final : public MediaSource {
public:
    bool spotify = false;
    std::string spotifyLines;
    std::string systemLines;
    // Answered in turn, one per ask; the last one stays once the list is used up.
    std::vector<std::optional<std::string>> artwork;
    std::vector<std::string> asked;  // "spotify", "system", "artwork", "send spotify play_pause"

    bool spotifyRunning() override { return spotify; }
    std::string spotifyStatus() override {
        asked.push_back("spotify");
        return spotifyLines;
    }
    std::string systemStatus() override {
        asked.push_back("system");
        return systemLines;
    }
    std::optional<std::string> systemArtwork(std::size_t maxBytes) override {
        asked.push_back("artwork");
        if (artwork.empty()) return std::nullopt;
        auto answer = artwork.size() > artworkAsked_ ? artwork[artworkAsked_] : artwork.back();
        ++artworkAsked_;
        if (answer && answer->size() > maxBytes) return std::nullopt;
        return answer;
    }
    bool send(Player player, MediaCommand command) override {
        asked.push_back(std::string("send ") + (player == Player::spotify ? "spotify " : "system ") +
                        std::string(MediaCommands::rawValue(command)));
        return true;
    }

private:
    std::size_t artworkAsked_ = 0;
};

}  // namespace panelwick::test
