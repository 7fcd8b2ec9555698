// The meeting app's commands.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace panelwick {

// A command added here also needs a row in the table behind these functions, otherwise rawValue()
// gives an empty word for it.
enum class MeetingCommand {
    mute, camera, hand, blur, leave,
    reactLike, reactLove, reactApplause, reactLaugh, reactWow,
};

namespace MeetingCommands {
std::span<const MeetingCommand> allCases();
std::string_view rawValue(MeetingCommand);
std::optional<MeetingCommand> fromRaw(std::string_view);
}  // namespace MeetingCommands

}  // namespace panelwick
