// Small-file helpers shared by every store.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace panelwick::files {

// Writes `data` to `path` atomically: a temporary file in the same folder, created
// with `mode`, written, flushed to disk and renamed over the target. A symlink at
// `path` is replaced, never written through. Gives an error text on failure, and then
// the old file is as it was.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& data,
                                           mode_t mode = 0644);

// As writeAtomically, but only when nothing (not even a dangling symlink) is at `path`:
// whatever is there already is never replaced. Gives an error text when nothing was
// written, "File exists" among them.
std::optional<std::string> createAtomically(const std::string& path, const std::string& data,
                                            mode_t mode = 0644);

// The whole file, or none when it cannot be read.
std::optional<std::string> read(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool makeFolders(const std::string& path, mode_t mode = 0755);

}  // namespace panelwick::files
