// Small-file helpers shared by every store.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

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

// How a file must be before its bytes count.
struct ReadOptions {
    std::size_t limit = 64 << 20;  // more bytes than this: EFBIG
    bool noSymlink = false;        // a symlink at the path itself: ELOOP
    bool regularOnly = false;      // a folder, device or pipe: EINVAL (/proc files are regular)
    bool ownerOnly = false;        // not ours, or others may read or write it: EPERM
};

struct ReadResult {
    std::string data{};
    int error = 0;  // errno; 0 when data holds the whole file
    bool ok() const { return error == 0; }
};

// The whole file under the options; never blocks on a FIFO or a terminal.
ReadResult readFile(const std::string& path, const ReadOptions& options = {});

// As readFile, with no symlink anywhere on the path, not only at its end (ELOOP): opened with
// openat2's RESOLVE_NO_SYMLINKS, or, where the kernel lacks it, by the walk below.
ReadResult readFileWithoutLinks(const std::string& path, const ReadOptions& options = {});
// The same, one name at a time with O_NOFOLLOW.
ReadResult readFileWithoutLinksByWalk(const std::string& path, const ReadOptions& options = {});

// The whole file, or none when it cannot be read.
std::optional<std::string> read(const std::string& path);

// The modification time of what is at the path (a symlink followed), as nanoseconds since
// 1970; none when it cannot be looked at.
std::optional<std::chrono::nanoseconds> modifiedTime(const std::string& path);

// The path with every symlink, "." and ".." resolved; none when some part does not exist.
std::optional<std::string> realPath(const std::string& path);

// The names directly in a folder, hidden ones too ("." and ".." left out), in no set
// order; none when it cannot be listed.
std::optional<std::vector<std::string>> names(const std::string& folder);

// Renames an unreadable file to "<path>.unreadable" (or "-2" ... "-100" after it), never
// over another, so it is kept for the user to look at; gives the new name, or none when
// it could not be moved.
std::optional<std::string> moveAside(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool makeFolders(const std::string& path, mode_t mode = 0755);

}  // namespace panelwick::files
