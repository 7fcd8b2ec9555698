/*
 * Translates meeting commands to and from their words. One table holds the pairs: rawValue() and
 * fromRaw() search it from either side, and the list behind allCases() is copied from it.
 */
#include "core/TeamsMeeting.hpp"

#include <array>

namespace panelwick::MeetingCommands {

namespace {
// The table's size must match its rows: a missing row would be filled with mute and an empty word,
// and fromRaw() would then accept an empty text.
struct Entry {
    MeetingCommand command;
    std::string_view word;
};
// Declaration order: the dispatcher makes its meeting action ids in this order.
constexpr std::array<Entry, 10> table{{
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
}};
// Computed from the table at compile time, so the order and contents of the two cannot differ.
constexpr std::array<MeetingCommand, 10> cases = [] {
    std::array<MeetingCommand, 10> out{};
    for (std::size_t i = 0; i < table.size(); ++i) out[i] = table[i].command;
    return out;
}();
}  // namespace

std::span<const MeetingCommand> allCases() { return cases; }

std::string_view rawValue(MeetingCommand command) {
    for (const auto& e : table)
        if (e.command == command) return e.word;
    return {};
}

std::optional<MeetingCommand> fromRaw(std::string_view word) {
    for (const auto& e : table)
        if (e.word == word) return e.command;
    return std::nullopt;
}

}  // namespace panelwick::MeetingCommands
