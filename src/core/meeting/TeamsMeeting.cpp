#include "core/meeting/TeamsMeeting.hpp"

#include "core/base/RawValues.hpp"

namespace panelwick::MeetingCommands {

namespace {
// Declaration order: the dispatcher makes its meeting action ids in this order.
constexpr RawRow<MeetingCommand> rows[]{
    {MeetingCommand::mute, "mute"},
    {MeetingCommand::camera, "camera"},
    {MeetingCommand::hand, "hand"},
    {MeetingCommand::blur, "blur"},
    {MeetingCommand::leave, "leave"},
    {MeetingCommand::reactLike, "react_like"},
    {MeetingCommand::reactLove, "react_love"},
    {MeetingCommand::reactApplause, "react_applause"},
    {MeetingCommand::reactLaugh, "react_laugh"},
    {MeetingCommand::reactWow, "react_wow"},
};
constexpr RawValues table(rows);
}  // namespace

std::span<const MeetingCommand> allCases() { return table.allCases(); }
std::string_view rawValue(MeetingCommand command) { return table.rawValue(command); }
std::optional<MeetingCommand> fromRaw(std::string_view word) { return table.fromRaw(word); }

}  // namespace panelwick::MeetingCommands
