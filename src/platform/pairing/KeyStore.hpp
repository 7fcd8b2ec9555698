// The user's store of secrets: private keys by tag, certificates by label, and small
// passwords. It stands where the Mac keeps its keychain. Everything runs on the calling
// thread and touches only small local files.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pairing/Crypto.hpp"

namespace panelwick {

class TlsCredentials;

class KeyStore {
public:
    struct Added {
        enum class Status { added, duplicate, failed };
        Status status = Status::failed;
        int code = 0;  // failed: the system's error number
    };

    virtual ~KeyStore() = default;

    // The private key stored under `tag`; none when there is none or it does not read.
    virtual PrivateKey key(std::string_view tag) = 0;
    // Why the key stored under `tag` cannot be used, naming its file; none when it reads or
    // there is none.
    virtual std::optional<std::string> keyFault(std::string_view tag) = 0;
    // Moves the unusable key under `tag` out of the way, kept for the user to look at, so a
    // new one can be made; where it was kept, or none when it could not be moved.
    virtual std::optional<std::string> setKeyAside(std::string_view tag) = 0;
    // Makes a P-256 key and stores it under `tag`, never replacing a key already there;
    // none when it cannot be made or kept.
    virtual PrivateKey makeKey(std::string_view tag) = 0;
    // The certificates stored under `label`, oldest first.
    virtual std::vector<Certificate> certificates(std::string_view label) = 0;
    // Stores a certificate under `label`; the same certificate again is a duplicate.
    virtual Added addCertificate(X509*, std::string_view label) = 0;
    // Removes the stored copy of this certificate; false when none was removed.
    virtual bool removeCertificate(X509*, std::string_view label) = 0;
    // The certificate with the stored private key that matches its public key; none when
    // no stored key does.
    virtual std::shared_ptr<const TlsCredentials> identity(X509*) = 0;
    // A small secret by service and account: none when absent; setting replaces it.
    virtual std::optional<std::string> password(std::string_view service, std::string_view account) = 0;
    virtual bool setPassword(std::string_view service, std::string_view account, std::string_view secret) = 0;
};

// Files in `folder` (the support folder's "keys"): the folder made 0700, every file 0600
// from the moment it is created, nothing read or written through a symbolic link.
std::unique_ptr<KeyStore> makeLinuxKeyStore(std::string folder);

}  // namespace panelwick
