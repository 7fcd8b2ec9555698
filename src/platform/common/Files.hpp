// File helpers shared by every store and by the agent, which touches files only through
// these.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/common/Fd.hpp"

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
// The file under the options, handed to `take` in pieces of at most `pieceSize` bytes as they
// are read, so a large file is never held whole; gives 0 when it was read to its end, else
// the errno (the pieces handed over so far are then not the whole file).
int readPieces(const std::string& path, const ReadOptions& options, std::size_t pieceSize,
               const std::function<void(std::string_view)>& take);

// The whole file, or none when it cannot be read.
std::optional<std::string> read(const std::string& path);

// What is at a path.
struct Status {
    enum class Kind { file, folder, symlink, other };
    int error = 0;  // errno when it could not be looked at; ENOENT: nothing is there
    Kind kind = Kind::other;
    std::uintmax_t size = 0;
    bool exists() const { return error == 0; }
};

// What is at the path, a symlink followed.
Status status(const std::string& path);
// What is at the path itself: a symlink there, even a dangling one, is a symlink.
Status linkStatus(const std::string& path);

// The modification time of what is at the path (a symlink followed), as nanoseconds since
// 1970; none when it cannot be looked at.
std::optional<std::chrono::nanoseconds> modifiedTime(const std::string& path);

// The path with every symlink, "." and ".." resolved; none when some part does not exist.
std::optional<std::string> realPath(const std::string& path);

// The names directly in a folder, hidden ones too ("." and ".." left out), in no set
// order; none when it cannot be listed.
std::optional<std::vector<std::string>> names(const std::string& folder);

// Renames a file to `base` (or "-2" ... "-100" after it), never over anything already at
// the name, not even a dangling symlink, and not even when another process takes the same
// name at the same moment; so it is kept for the user to look at. Gives the new name, or
// none with errno telling why (EEXIST when every name is taken).
std::optional<std::string> moveAside(const std::string& path, const std::string& base);
// An unreadable file to "<path>.unreadable", as above.
std::optional<std::string> moveAside(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool makeFolders(const std::string& path, mode_t mode = 0755);

// Creates a new folder with exactly `mode`, whatever the umask; false (errno set) when
// anything is at the path already or it cannot be made.
bool makeFolder(const std::string& path, mode_t mode);

// Sets the permissions of what is at the path, a symlink followed; false when it cannot.
bool setMode(const std::string& path, mode_t mode);

// Sets the permissions of a regular file at the path, never through a symlink and never
// waiting on a FIFO; false when there is no such file or they cannot be set.
bool setFileMode(const std::string& path, mode_t mode);

// Renames, replacing whatever file is at `to`; false (errno set) when it cannot.
bool rename(const std::string& from, const std::string& to);

// Removes the file (a symlink itself, not its target); false (errno set) when it cannot.
bool remove(const std::string& path);

// Removes the folder and everything in it, as far as it can.
void removeAll(const std::string& folder);

// Whether this process may run the file at the path; false with errno telling why not.
bool isExecutable(const std::string& path);

// A new file with a unique name, `prefix` and six characters, owner-only (0600) and open for
// reading and writing, its descriptor not inherited by children; none when it cannot be made.
struct NewFile {
    std::string path;
    Fd fd;
};
std::optional<NewFile> createUnique(const std::string& prefix);

// Appends `data` to the file, made with `mode` when missing and never truncated. Opened for
// appending, so the data lands at the end even when another process appends too. When the
// file holds something and `data` would take it past `rotateAt` bytes, the file is first
// renamed to "<path>.1" (replacing the one there) and `data` starts a new one, so a file holds
// whole appends only. False when nothing was written.
bool append(const std::string& path, std::string_view data, std::size_t rotateAt, mode_t mode = 0600);

// Writes all of `data` to the open descriptor, again after an interruption; false at the first
// failure (a terminal or pipe that went away loses the rest).
bool writeAll(int fd, std::string_view data);

// Whether the descriptor is a terminal.
bool isTerminal(int fd);

}  // namespace panelwick::files
