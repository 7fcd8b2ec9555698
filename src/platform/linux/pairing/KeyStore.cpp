// The key store as files: "key-<tag>.pem" (PKCS#8), "cert-<SHA-256 of the DER>.pem" with
// a "Label: <label>" line before the PEM block, and "password-<service>@<account>".
#include "platform/pairing/KeyStore.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/Hex.hpp"
#include "platform/common/Files.hpp"
#include "platform/common/TlsCredentials.hpp"

namespace panelwick {

namespace {

constexpr std::size_t maxFileSize = 1 << 16;
constexpr std::string_view labelPrefix = "Label: ";

// A name part as it is when it is plainly safe in a file name, else "~" and its hex.
std::string namePart(std::string_view text) {
    // No two texts share a name: a leading ~ is encoded too, so a plain part never looks like an
    // encoded one, and @ is never plain, so it can separate two parts. "main" stays as it is, ".x"
    // becomes "~2e78" and an empty text is "~".
    const bool plain = !text.empty() && text.front() != '.' && text.front() != '~' &&
                       std::all_of(text.begin(), text.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '.' || c == '-' || c == '_';
                       });
    return plain ? std::string(text) : "~" + hex::lower(text);
}

// A newline would end the label line early, and labelOf() would then give only part of the label.
// Bytes from 0x80 up pass, so UTF-8 labels work.
bool isPlainLabel(std::string_view label) {
    return std::none_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Reads never create anything: they need a usable folder and give nothing without one. Writes go
// through ensureFolder() first. Keys and certificates are added by create(), which never replaces
// a file, while passwords are overwritten.
class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::string folder) : folder_(std::move(folder)) {}

    PrivateKey key(std::string_view tag) override {
        auto text = readFile(keyName(tag));
        return text ? crypto::keyFromPem(*text) : nullptr;
    }

    // key() gives null for a missing key and a bad one alike; this tells them apart. No value
    // means no fault, which includes a missing file (ENOENT). The checks repeat those of
    // readFile() one by one to name the reason.
    std::optional<std::string> keyFault(std::string_view tag) override {
        const std::string file = path(keyName(tag));
        struct stat st {};
        // Looks at a link itself, where stat() would report its target.
        if (::lstat(file.c_str(), &st) != 0)
            return errno == ENOENT ? std::nullopt : std::optional(file + ": " + std::strerror(errno));
        if (S_ISLNK(st.st_mode)) return file + " is a symbolic link";
        if (!S_ISREG(st.st_mode)) return file + " is not a regular file";
        if (st.st_uid != ::geteuid()) return file + " belongs to another user";
        if (static_cast<std::size_t>(st.st_size) > maxFileSize) return file + " is too large to be a key";
        auto text = readFile(keyName(tag));
        if (!text) return file + " cannot be read";
        if (!crypto::keyFromPem(*text)) return file + " does not hold a private key in PEM";
        return std::nullopt;
    }

    std::optional<std::string> setKeyAside(std::string_view tag) override {
        if (!folderUsable()) return std::nullopt;
        return files::moveAside(path(keyName(tag)));
    }

    PrivateKey makeKey(std::string_view tag) override {
        if (!ensureFolder()) return nullptr;
        PrivateKey made = crypto::newKey();
        if (!made) return nullptr;
        const std::string pem = crypto::keyPem(made.get());
        if (pem.empty()) return nullptr;
        const int error = create(keyName(tag), pem);
        if (error == EEXIST) return key(tag);  // made meanwhile: that one stands
        // A key that was not stored is not handed out, since key() could not find it later.
        return error == 0 ? made : nullptr;
    }

    // Oldest file first, by modification time and then by name, so the order is stable when two
    // files have the same time. Files that don't parse are passed over.
    std::vector<Certificate> certificates(std::string_view label) override {
        struct Found {
            timespec made;
            std::string name;
            Certificate certificate;
        };
        std::vector<Found> found;
        for (const std::string& name : list("cert-")) {
            struct stat st {};
            auto text = readFile(name, &st);
            if (!text || labelOf(*text) != label) continue;
            if (auto cert = crypto::certificateFromPem(*text)) found.push_back({st.st_mtim, name, std::move(cert)});
        }
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            if (a.made.tv_sec != b.made.tv_sec) return a.made.tv_sec < b.made.tv_sec;
            if (a.made.tv_nsec != b.made.tv_nsec) return a.made.tv_nsec < b.made.tv_nsec;
            return a.name < b.name;
        });
        std::vector<Certificate> out;
        for (auto& f : found) out.push_back(std::move(f.certificate));
        return out;
    }

    // The file name depends on the certificate alone. Adding one stored as "a" again with label
    // "b" is a duplicate, and the label stays "a".
    Added addCertificate(X509* cert, std::string_view label) override {
        if (!cert || !isPlainLabel(label)) return {Added::Status::failed, EINVAL};
        if (!ensureFolder()) return {Added::Status::failed, folderError_};
        const std::string pem = crypto::pem(cert);
        if (pem.empty()) return {Added::Status::failed, EINVAL};
        const int error = create(certificateName(cert), std::string(labelPrefix) + std::string(label) + "\n" + pem);
        if (error == EEXIST) return {Added::Status::duplicate, 0};
        if (error != 0) return {Added::Status::failed, error};
        return {Added::Status::added, 0};
    }

    bool removeCertificate(X509* cert, std::string_view label) override {
        if (!cert) return false;
        const std::string name = certificateName(cert);
        auto text = readFile(name);
        if (!text || labelOf(*text) != label) return false;
        return ::unlink(path(name).c_str()) == 0;
    }

    std::shared_ptr<const TlsCredentials> identity(X509* cert) override {
        if (!cert) return nullptr;
        // The certificate's file says nothing about its key, so the stored keys are tried in name
        // order until fromObjects() accepts one.
        for (const std::string& name : list("key-")) {
            auto text = readFile(name);
            if (!text) continue;
            PrivateKey stored = crypto::keyFromPem(*text);
            if (auto identity = TlsCredentials::fromObjects(cert, stored.get())) return identity;
        }
        return nullptr;
    }

    std::optional<std::string> password(std::string_view service, std::string_view account) override {
        return readFile(passwordName(service, account));
    }

    // Unlike create(), this replaces an earlier file. A false result of writeAtomically() counts
    // as success.
    bool setPassword(std::string_view service, std::string_view account, std::string_view secret) override {
        if (!ensureFolder()) return false;
        return !files::writeAtomically(path(passwordName(service, account)), std::string(secret), 0600);
    }

private:
    static std::string keyName(std::string_view tag) { return "key-" + namePart(tag) + ".pem"; }
    static std::string certificateName(X509* cert) { return "cert-" + crypto::fingerprint(cert) + ".pem"; }
    static std::string passwordName(std::string_view service, std::string_view account) {
        return "password-" + namePart(service) + "@" + namePart(account);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // A view into `text`, which must outlive it. "Label: den" and a newline give "den"; a file
    // without the prefix counts as having an empty label.
    static std::string_view labelOf(std::string_view text) {
        if (!text.starts_with(labelPrefix)) return {};
        text.remove_prefix(labelPrefix.size());
        return text.substr(0, text.find('\n'));
    }

    // The folder exists as a real folder of ours, private to us.
    bool ensureFolder() {
        // "/a/keys" gives "/a"; "/keys" gives nothing, and there is no parent to make.
        const auto parent = folder_.substr(0, folder_.rfind('/'));
        if (!parent.empty()) files::makeFolders(parent, 0700);
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
            folderError_ = errno;
            return false;
        }
        // The folder may have been there already, so what it is gets checked now; lstat() lets a
        // link fail as ENOTDIR.
        struct stat st {};
        if (::lstat(folder_.c_str(), &st) != 0) {
            folderError_ = errno;
            return false;
        }
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            folderError_ = S_ISDIR(st.st_mode) ? EPERM : ENOTDIR;
            return false;
        }
        // A folder with mode 0755 is narrowed to 0700; if that fails, nothing is written to it.
        if ((st.st_mode & 07777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) {
            folderError_ = errno;
            return false;
        }
        return true;
    }

    // Serves the paths that must not create the folder, so a missing one is simply not usable.
    bool folderUsable() const {
        struct stat st {};
        return ::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    }

    // A regular file of ours in the folder, never through a link; a file that others could
    // read is made private first.
    std::optional<std::string> readFile(const std::string& name, struct stat* info = nullptr) const {
        if (!folderUsable()) return std::nullopt;
        // O_NONBLOCK keeps open() from hanging on a named pipe, which the S_ISREG check then
        // refuses.
        const int fd = ::open(path(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        std::optional<std::string> out;
        // Asked of the open descriptor, so the answers hold for the file being read even if its
        // name is moved to another.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::size_t>(st.st_size) <= maxFileSize) {
            if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
            std::string text;
            char buffer[4096];
            ssize_t n = 0;
            // The file can grow after fstat(). Leaving the loop over the limit means n > 0, so
            // nothing is returned; only n == 0, the end of the file, gives a result.
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= maxFileSize)
                text.append(buffer, static_cast<std::size_t>(n));
            if (n == 0) out = std::move(text);
        }
        ::close(fd);
        if (out && info) *info = st;
        return out;
    }

    // Creates the file with its whole contents, mode 0600, unless the name is taken: written
    // to a private temporary first and linked into place, so no reader sees it half written.
    // Gives 0 or the error number.
    int create(const std::string& name, const std::string& data) const {
        std::random_device random;
        std::string temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            // list() is asked for other prefixes, so a leftover temporary is never taken for a key
            // or certificate.
            temporary = path(".tmp-" + std::to_string(random()));
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) return errno;
        int error = 0;
        // The umask can take bits from the mode given to open().
        if (::fchmod(fd, 0600) != 0) error = errno;
        for (std::size_t done = 0; error == 0 && done < data.size();) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno != EINTR) error = errno;
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        // The data is flushed before the name appears, so the name isn't linked to contents that
        // are still only in memory.
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        // link() fails with EEXIST when the name is taken, where rename() would replace the file.
        // makeKey() and addCertificate() rely on that.
        if (error == 0 && ::link(temporary.c_str(), path(name).c_str()) != 0) error = errno;
        ::unlink(temporary.c_str());
        return error;
    }

    std::vector<std::string> list(std::string_view prefix) const {
        std::vector<std::string> names;
        if (!folderUsable()) return names;
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return names;
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name.starts_with(prefix) && name.ends_with(".pem")) names.emplace_back(name);
        }
        ::closedir(dir);
        // readdir() promises no order; identity() needs one to try the keys in the same sequence
        // each time.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string folder_;
    // The error number of the last failed ensureFolder(). It is not reset on success, so read it
    // only after a failure.
    int folderError_ = 0;
};

}  // namespace

std::unique_ptr<KeyStore> makeLinuxKeyStore(std::string folder) { return std::make_unique<FileKeyStore>(std::move(folder)); }

}  // namespace panelwick
