// The three media commands a dashboard or an action can give the music player.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace panelwick {

enum class MediaCommand { playPause, next, previous };

namespace MediaCommands {
std::span<const MediaCommand> allCases();
// "play_pause", "next", "previous": the words of the configuration and the protocol.
std::string_view rawValue(MediaCommand);
std::optional<MediaCommand> fromRaw(std::string_view);
}  // namespace MediaCommands

}  // namespace panelwick
