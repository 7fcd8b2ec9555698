#include "platform/common/Files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/common/Fd.hpp"

namespace panelwick::files {

namespace {
// The default argument is evaluated at the call, so errno is read before the string building here
// can disturb it.
std::string errorText(const char* what, int error = errno) { return std::string(what) + ": " + std::strerror(error); }

// "/etc/x/a.json" gives "/etc/x" and a bare "a.json" gives ".". "/a.json" needs its own case, as
// cutting at the slash would leave an empty string.
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename survives a crash only once the folder itself is flushed.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Not reported: by now the file already has its new name, so the write itself has succeeded.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes `data` to a new temporary file beside `path`; gives its name, or the error.
struct Temporary {
    std::string name;
    std::optional<std::string> error;
};

// A temporary name only has to be unlikely to be taken (O_EXCL settles the rest): one
// generator per thread, seeded once, rather than a read of the kernel's randomness per write.
std::uint64_t nameNumber() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }()};
    return generator();
}

Temporary writeTemporary(const std::string& path, const std::string& data, mode_t mode) {
    Temporary t;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        t.name = folderOf(path) + "/." + std::filesystem::path(path).filename().string() + ".tmp-" +
                 std::to_string(nameNumber());
        fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        t.error = errorText("cannot create a temporary file");
        return t;
    }
    auto fail = [&](const char* what) {
        t.error = errorText(what);
        ::close(fd);
        ::unlink(t.name.c_str());
        return t;
    };
    // The umask must not widen or narrow what the caller asked for.
    if (::fchmod(fd, mode) != 0) return fail("cannot set the file's permissions");
    if (!writeAll(fd, data)) return fail("cannot write");
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        t.error = errorText("cannot write");
        ::unlink(t.name.c_str());
    }
    return t;
}
}  // namespace

std::optional<std::string> writeAtomically(const std::string& path, const std::string& data, mode_t mode) {
    auto temp = writeTemporary(path, data, mode);
    if (temp.error) return temp.error;
    if (::rename(temp.name.c_str(), path.c_str()) != 0) {
        auto err = errorText("cannot replace the file");
        ::unlink(temp.name.c_str());
        return err;
    }
    syncFolder(folderOf(path));
    return std::nullopt;
}

std::optional<std::string> createAtomically(const std::string& path, const std::string& data, mode_t mode) {
    struct stat st {};
    // An early answer that saves writing the temporary file. It is no guarantee, since the name
    // can be taken a moment later; the no-replace rename below decides. EEXIST is passed by hand
    // because a successful lstat leaves errno meaningless.
    if (::lstat(path.c_str(), &st) == 0) return errorText("cannot create the file", EEXIST);
    auto temp = writeTemporary(path, data, mode);
    if (temp.error) return temp.error;
    bool linked = false;
    int rc = ::renameat2(AT_FDCWD, temp.name.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link fails just the same
        // when the name is taken.
        rc = ::link(temp.name.c_str(), path.c_str());
        linked = rc == 0;
    }
    if (rc != 0) {
        auto err = errorText("cannot create the file");
        ::unlink(temp.name.c_str());
        return err;
    }
    // After a link the file has two names, so the temporary one must go; after a rename it is
    // already gone.
    if (linked) ::unlink(temp.name.c_str());
    syncFolder(folderOf(path));
    return std::nullopt;
}

namespace {
// The rest of a read once the file is open (its errno when the open failed).
int readOpenedPieces(const Fd& fd, const ReadOptions& options, std::size_t pieceSize,
                     const std::function<void(std::string_view)>& take) {
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (options.regularOnly && !S_ISREG(st.st_mode)) return EINVAL;
    if (options.ownerOnly && (st.st_uid != ::geteuid() || (st.st_mode & 066) != 0)) return EPERM;
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > options.limit) return EFBIG;
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    const auto buffer = std::make_unique_for_overwrite<char[]>(pieceSize);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer.get(), pieceSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN ? EINVAL : errno;
        if (n == 0) return 0;
        // /proc files tell no size: the limit holds as the bytes come.
        total += static_cast<std::size_t>(n);
        if (total > options.limit) return EFBIG;
        take(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
}

ReadResult readOpened(const Fd& fd, const ReadOptions& options) {
    ReadResult result;
    result.error = readOpenedPieces(fd, options, 65536, [&](std::string_view piece) { result.data.append(piece); });
    if (result.error != 0) result.data.clear();
    return result;
}

Fd openForReading(const std::string& path, const ReadOptions& options) {
    return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.noSymlink ? O_NOFOLLOW : 0)));
}
}  // namespace

int readPieces(const std::string& path, const ReadOptions& options, std::size_t pieceSize,
               const std::function<void(std::string_view)>& take) {
    return readOpenedPieces(openForReading(path, options), options, pieceSize, take);
}

ReadResult readFile(const std::string& path, const ReadOptions& options) {
    return readOpened(openForReading(path, options), options);
}

std::optional<std::string> read(const std::string& path) {
    auto result = readFile(path);
    if (!result.ok()) return std::nullopt;
    return std::move(result.data);
}

namespace {
Status statusOf(int rc, const struct stat& st) {
    Status out;
    if (rc != 0) {
        out.error = errno;
        return out;
    }
    if (S_ISREG(st.st_mode)) out.kind = Status::Kind::file;
    else if (S_ISDIR(st.st_mode)) out.kind = Status::Kind::folder;
    else if (S_ISLNK(st.st_mode)) out.kind = Status::Kind::symlink;
    out.size = static_cast<std::uintmax_t>(st.st_size);
    return out;
}
}  // namespace

Status status(const std::string& path) {
    struct stat st {};
    const int rc = ::stat(path.c_str(), &st);
    return statusOf(rc, st);
}

Status linkStatus(const std::string& path) {
    struct stat st {};
    const int rc = ::lstat(path.c_str(), &st);
    return statusOf(rc, st);
}

std::optional<std::chrono::nanoseconds> modifiedTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

std::optional<std::string> realPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, hence the free below.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    std::free(real);
    return out;
}

std::optional<std::vector<std::string>> names(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
    }
    ::closedir(dir);
    return out;
}

std::optional<std::string> moveAside(const std::string& file, const std::string& base) {
    for (int n = 1; n <= 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // No no-replace rename on this file system: a hard link refuses a taken name just the
        // same, where looking first and renaming after would replace a file made in between.
        if (::link(file.c_str(), target.c_str()) == 0) {
            ::unlink(file.c_str());
            return target;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

std::optional<std::string> moveAside(const std::string& file) { return moveAside(file, file + ".unreadable"); }

bool makeFolders(const std::string& path, mode_t mode) {
    std::error_code ec;
    std::filesystem::path p(path);
    std::filesystem::path built;
    for (const auto& part : p) {
        // "/a/b" is built up as "/", "/a", "/a/b". EEXIST also comes back when a plain file has
        // the name, which is why the end result is checked to be a folder.
        built /= part;
        if (::mkdir(built.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return std::filesystem::is_directory(p, ec);
}

bool makeFolder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
}

bool setMode(const std::string& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; }

bool setFileMode(const std::string& path, mode_t mode) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd.get(), mode) == 0;
}

bool rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void removeAll(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::optional<NewFile> createUnique(const std::string& prefix) {
    std::string path = prefix + "XXXXXX";
    Fd fd(::mkostemp(path.data(), O_CLOEXEC));
    if (!fd) return std::nullopt;
    return NewFile{std::move(path), std::move(fd)};
}

bool append(const std::string& path, std::string_view data, std::size_t rotateAt, mode_t mode) {
    const auto open = [&] { return Fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode)); };
    Fd fd = open();
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0 && static_cast<std::size_t>(st.st_size) + data.size() > rotateAt) {
        if (::rename(path.c_str(), (path + ".1").c_str()) == 0) fd = open();
        if (!fd) return false;
    }
    return writeAll(fd.get(), data);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {

constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// One name at a time from the root (or the working folder), none of them followed.
Fd openByWalk(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (parts.empty()) parts.emplace_back(".");
    Fd at(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; at && i + 1 < parts.size(); ++i) {
        // O_PATH with O_NOFOLLOW would hold a link itself: a folder is opened only as a folder.
        Fd folder(::openat(at.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            int error = errno;
            struct stat st {};
            if (error == ENOTDIR && ::fstatat(at.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                error = ELOOP;
            at.reset();
            errno = error;
            return Fd();
        }
        at = std::move(folder);
    }
    if (!at) return at;
    // A path that ends in "/" names a folder.
    return Fd(::openat(at.get(), parts.back().c_str(), readFlags | O_NOFOLLOW | (path.ends_with('/') ? O_DIRECTORY : 0)));
}

}  // namespace

ReadResult readFileWithoutLinks(const std::string& path, const ReadOptions& options) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(readFlags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return readOpened(Fd(static_cast<int>(fd)), options);
    // Kernels before 5.6, and sandboxes that refuse the call.
    if (errno == ENOSYS || errno == EPERM) return readFileWithoutLinksByWalk(path, options);
    return readOpened(Fd(), options);
}

ReadResult readFileWithoutLinksByWalk(const std::string& path, const ReadOptions& options) {
    return readOpened(openByWalk(path), options);
}

}  // namespace panelwick::files
