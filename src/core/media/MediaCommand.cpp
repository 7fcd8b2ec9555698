/*
 * Converts media commands to and from their words through one table, so the list of cases, the
 * lookup of a word and its parsing share the same rows.
 */
#include "core/media/MediaCommand.hpp"

#include "core/base/RawValues.hpp"

namespace panelwick::MediaCommands {

namespace {
constexpr RawRow<MediaCommand> rows[]{
    {MediaCommand::playPause, "play_pause"},
    {MediaCommand::next, "next"},
    {MediaCommand::previous, "previous"},
};
constexpr RawValues table(rows);
}  // namespace

std::span<const MediaCommand> allCases() { return table.allCases(); }
std::string_view rawValue(MediaCommand command) { return table.rawValue(command); }
std::optional<MediaCommand> fromRaw(std::string_view word) { return table.fromRaw(word); }

}  // namespace panelwick::MediaCommands
