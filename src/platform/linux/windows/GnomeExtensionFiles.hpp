// The agent's GNOME Shell extension on disk and in the shell's settings.
#pragma once

#include <string>

namespace panelwick::GnomeExtensionFiles {

enum class Placed { placed, current, noSource, failed };

// Puts the files of one form of the extension (the folder `source`) in
// `<dataHome>/gnome-shell/extensions/<uuid>`, with the list of callers naming `program`
// (the agent's executable) alone: written privately in a new folder beside it,
// then moved into place in one step. Whatever was there before (an older agent's copy, or a
// symlink, which is never followed) is moved out and removed. `current` when the copy there
// already has the same files; `failed` says why in `error`.
Placed place(const std::string& source, const std::string& dataHome, const std::string& program, std::string& error);

enum class Enabled {
    enabled,
    turnedOff,          // the user turned it off (disabled-extensions lists it): left so
    userExtensionsOff,  // the user turned off every extension of their own: left so
    noSettings,         // the shell's settings are not installed or cannot be written
};

// Adds the extension to org.gnome.shell enabled-extensions, keeping the other entries,
// unless the user turned it or every extension of their own off.
Enabled enable();

}  // namespace panelwick::GnomeExtensionFiles
