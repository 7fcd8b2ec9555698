#include "agent/media/MusicPlayer.hpp"

#include <cstdlib>

namespace panelwick {

namespace {
// A position that only ran on with the music is not worth a state message.
bool worthTelling(const std::optional<NowPlaying>& before, const std::optional<NowPlaying>& after) {
    if (before.has_value() != after.has_value()) return true;
    if (!before) return false;
    NowPlaying a = *before, b = *after;
    const auto pa = a.position, pb = b.position;
    a.position = b.position = std::nullopt;
    if (a != b) return true;
    if (pa.has_value() != pb.has_value()) return true;
    return pa && std::llabs(*pa - *pb) >= 4;
}
}  // namespace

// No player can be read yet.
void MusicPlayer::start() {}

void MusicPlayer::setEnabled(bool on) { enabled_ = on; }
void MusicPlayer::setAnyPlayer(bool on) { anyPlayer_ = on; }
void MusicPlayer::setSource(std::string source) { source_ = std::move(source); }

void MusicPlayer::set(std::optional<NowPlaying> playing) {
    const bool tell = worthTelling(nowPlaying_, playing);
    nowPlaying_ = std::move(playing);
    if (tell && onChange) onChange();
}

void MusicPlayer::refresh() {
    if (!enabled_) set(std::nullopt);
}

std::optional<MusicPlayer::Art> MusicPlayer::art() const { return std::nullopt; }

std::string MusicPlayer::perform(MediaCommand) {
    if (!enabled_) return "no player set";
    return "failed: no player is running";
}

}  // namespace panelwick
