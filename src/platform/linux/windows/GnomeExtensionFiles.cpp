/*
 * Installs the shell extension's files below the data folder and lists its uuid in the shell's
 * settings. place() compares the installed copy with the shipped files and, if they differ, writes
 * a whole staging folder beside it and renames that into place, so a reader finds the old set or
 * the new one. The folders below the data folder are opened one from another by descriptor.
 * enable() touches only the settings, and is meant to run once the files are there.
 */
#include "platform/linux/windows/GnomeExtensionFiles.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/apps/windows/GnomeWindows.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

// An owned descriptor of a folder opened without following a symlink.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    // The source is left with -1, so only one object closes the descriptor.
    Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Folder& operator=(Folder&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Folder() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // The folder `name` inside this one, made with `mode` when missing; never a symlink.
    Folder child(const char* name, bool create, mode_t mode = 0755) const {
        // A name that already exists is no failure here; the open below then refuses it if it is a
        // symlink or not a folder. `mode` matters only for a folder made now, and the umask
        // applies to it.
        if (create && ::mkdirat(fd_, name, mode) != 0 && errno != EEXIST) return Folder();
        return Folder(::openat(fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// nullopt when the file is missing, a symlink, not a regular file, 1,048,576 bytes or larger, or
// fails while being read.
std::optional<std::string> readAt(const Folder& folder, const char* name) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type test below then
    // refuses it.
    const int fd = ::openat(folder.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
        std::string bytes;
        char buffer[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        // read gives 0 at the end and a negative number on error, so a part of a file is never
        // returned.
        if (n == 0) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

// O_EXCL demands a new file, which holds because the staging folder has just been made.
bool writeAt(const Folder& folder, const char* name, const std::string& bytes) {
    const int fd = ::openat(folder.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    // write may take less than asked: if it accepts 4,096 of 10,000 bytes, the next round goes on
    // from byte 4,096.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Synced before the caller's rename, so the new name does not point at contents that have yet
    // to reach the disk.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // close stands first so that it runs even when `ok` is already false.
    return ::close(fd) == 0 && ok;
}

}  // namespace

GnomeExtensionFiles::Placed GnomeExtensionFiles::place(const std::string& source, const std::string& dataHome,
                                                       const std::string& program, std::string& error) {
    std::vector<std::pair<std::string, std::string>> shipped;
    // All sources are read before anything is written, so a missing one leaves the installed copy
    // as it was.
    for (auto name : GnomeExtension::files) {
        auto bytes = files::read(source + "/" + std::string(name));
        if (!bytes) return Placed::noSource;
        shipped.emplace_back(std::string(name), std::move(*bytes));
    }
    // Generated rather than shipped, but compared like the rest: when the program's path changes,
    // the installed copy no longer matches and is replaced.
    shipped.emplace_back(std::string(GnomeExtension::callersFile), program + "\n");
    files::makeFolders(dataHome, 0700);
    Folder data(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Folder shell = data ? data.child("gnome-shell", true) : Folder();
    Folder extensions = shell ? shell.child("extensions", true) : Folder();
    if (!extensions) {
        error = dataHome + "/gnome-shell/extensions: " + std::strerror(errno);
        return Placed::failed;
    }
    const std::string uuid(GnomeExtension::uuid);
    // A symlink under this name does not open as a Folder, so it goes on to be replaced.
    if (Folder existing = extensions.child(uuid.c_str(), false)) {
        bool same = true;
        // A file that cannot be read is nullopt, which equals no string, so it counts as
        // different.
        for (const auto& [name, bytes] : shipped) same = same && readAt(existing, name.c_str()) == bytes;
        if (same) return Placed::current;
    }

    // The process id keeps two running agents from sharing a staging folder.
    const std::string fresh = "." + uuid + ".new-" + std::to_string(::getpid());
    std::error_code ignored;
    const std::string extensionsPath = dataHome + "/gnome-shell/extensions/";
    // Clears what an earlier process with the same id may have left, since writeAt() refuses
    // existing files.
    std::filesystem::remove_all(extensionsPath + fresh, ignored);
    Folder staging = extensions.child(fresh.c_str(), true, 0700);
    bool written = bool(staging);
    // Once `written` is false no more files are tried, so an invalid staging folder is never
    // written to.
    for (const auto& [name, bytes] : shipped) written = written && writeAt(staging, name.c_str(), bytes);
    if (!written) {
        error = extensionsPath + fresh + ": " + std::strerror(errno);
        std::filesystem::remove_all(extensionsPath + fresh, ignored);
        return Placed::failed;
    }
    // The plain move serves a free name. The exchange needs both names to exist, so it is tried
    // only after EEXIST; it swaps them in one step, and the uuid is never without a folder.
    int moved = ::renameat2(extensions.get(), fresh.c_str(), extensions.get(), uuid.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EEXIST)
        moved = ::renameat2(extensions.get(), fresh.c_str(), extensions.get(), uuid.c_str(), RENAME_EXCHANGE);
    if (moved != 0) error = extensionsPath + uuid + ": " + std::strerror(errno);
    // After an exchange the old copy has the staging name.
    std::filesystem::remove_all(extensionsPath + fresh, ignored);
    ::fsync(extensions.get());
    return moved == 0 ? Placed::placed : Placed::failed;
}

namespace {
bool lists(GSettings* settings, const char* key, const std::string& item) {
    gchar** list = g_settings_get_strv(settings, key);
    bool found = false;
    for (gchar** each = list; each && *each && !found; ++each) found = item == *each;
    g_strfreev(list);
    return found;
}
}  // namespace

GnomeExtensionFiles::Enabled GnomeExtensionFiles::enable() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looked up first because creating GSettings for a schema that is not installed ends the
    // process.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
    if (!schema) return Enabled::noSettings;
    // Reading a key that the schema lacks would end the process too.
    const bool hasKeys = g_settings_schema_has_key(schema, "enabled-extensions") &&
                         g_settings_schema_has_key(schema, "disabled-extensions") &&
                         g_settings_schema_has_key(schema, "disable-user-extensions");
    if (!hasKeys) {
        g_settings_schema_unref(schema);
        return Enabled::noSettings;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    // The settings object holds its own reference to the schema.
    g_settings_schema_unref(schema);
    const std::string uuid(GnomeExtension::uuid);
    Enabled out = Enabled::enabled;
    // The user's own choice in the Extensions app stands.
    if (g_settings_get_boolean(settings, "disable-user-extensions")) {
        out = Enabled::userExtensionsOff;
    } else if (lists(settings, "disabled-extensions", uuid)) {
        out = Enabled::turnedOff;
    } else if (!lists(settings, "enabled-extensions", uuid)) {
        gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
        // Holds borrowed pointers into `enabled` and `uuid`, so `enabled` is freed only after the
        // list has been set.
        std::vector<const gchar*> list;
        for (gchar** each = enabled; each && *each; ++each) list.push_back(*each);
        list.push_back(uuid.c_str());
        // GLib finds the end of a string list by its null entry.
        list.push_back(nullptr);
        if (!g_settings_set_strv(settings, "enabled-extensions", list.data())) out = Enabled::noSettings;
        // Writes are asynchronous; this waits until they have been handed to the backend.
        g_settings_sync();
        g_strfreev(enabled);
    }
    g_object_unref(settings);
    return out;
}

}  // namespace panelwick
