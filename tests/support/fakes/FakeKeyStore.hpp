// A key store in memory, with real keys and certificates, that a test can make refuse.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "platform/pairing/Crypto.hpp"
#include "platform/pairing/KeyStore.hpp"
#include "platform/common/TlsCredentials.hpp"

namespace panelwick::test {

// Keeps private keys, certificates and passwords in containers that a test can fill or inspect
// directly, while new keys and fingerprints come from the crypto functions. Keys are held by tag:
// makeKey refuses a tag that already has a key or is listed as damaged, and setKeyAside clears the
// damage so that the tag can be used again. Attempts to make, add, remove or set aside go into
// events before a knob or the stored state can turn them down.
class FakeKeyStore final : public KeyStore {
public:
    struct Entry {
        Certificate certificate;
        std::string label;
    };

    // Knobs.
    bool refuseNewKeys = false;
    std::optional<Added> addAnswer;  // answered instead of storing
    bool refuseRemoval = false;

    // What happened, in order: "make key", "add <fingerprint>", "remove <fingerprint>".
    std::vector<std::string> events;

    std::map<std::string, PrivateKey> keys;
    std::vector<Entry> certificatesStored;  // oldest first
    std::map<std::string, std::string> passwords;  // "<service>/<account>"

    PrivateKey key(std::string_view tag) override {
        auto it = keys.find(std::string(tag));
        return it == keys.end() ? nullptr : it->second;
    }

    // Keys whose stored form is damaged, by tag: what is wrong with each.
    std::map<std::string, std::string> damaged;
    bool refuseSettingAside = false;

    std::optional<std::string> keyFault(std::string_view tag) override {
        auto it = damaged.find(std::string(tag));
        if (it == damaged.end()) return std::nullopt;
        return it->second;
    }

    std::optional<std::string> setKeyAside(std::string_view tag) override {
        events.push_back("set key aside");
        // The refusal is tested first, so a refused call leaves the tag damaged. Otherwise erase
        // returns 0 for a tag that was not damaged, which gives nullopt as well.
        if (refuseSettingAside || !damaged.erase(std::string(tag))) return std::nullopt;
        // Only a name is made up here, no file is touched: tag "a" gives
        // "keys/key-a.pem.unreadable".
        return "keys/key-" + std::string(tag) + ".pem.unreadable";
    }

    PrivateKey makeKey(std::string_view tag) override {
        events.push_back("make key");
        if (refuseNewKeys || keys.contains(std::string(tag)) || damaged.contains(std::string(tag))) return nullptr;
        auto made = crypto::newKey();
        keys[std::string(tag)] = made;
        return made;
    }

    std::vector<Certificate> certificates(std::string_view label) override {
        std::vector<Certificate> out;
        for (const auto& e : certificatesStored)
            if (e.label == label) out.push_back(e.certificate);
        return out;
    }

    Added addCertificate(X509* cert, std::string_view label) override {
        const std::string fingerprint = crypto::fingerprint(cert);
        events.push_back("add " + fingerprint);
        if (addAnswer) return *addAnswer;
        // The label is not compared, so a certificate stored under one label is a duplicate under
        // another.
        for (const auto& e : certificatesStored)
            if (crypto::fingerprint(e.certificate.get()) == fingerprint) return {Added::Status::duplicate, 0};
        // The caller keeps its own reference, and the stored Certificate gives one back through
        // X509_free. Without this extra reference the object could be freed while the caller still
        // uses it.
        X509_up_ref(cert);
        certificatesStored.push_back({Certificate(cert, X509_free), std::string(label)});
        return {Added::Status::added, 0};
    }

    bool removeCertificate(X509* cert, std::string_view label) override {
        const std::string fingerprint = crypto::fingerprint(cert);
        events.push_back("remove " + fingerprint);
        if (refuseRemoval) return false;
        // Here the label counts too: the right certificate under the wrong label removes nothing
        // and gives false.
        return std::erase_if(certificatesStored, [&](const Entry& e) {
                   return e.label == label && crypto::fingerprint(e.certificate.get()) == fingerprint;
               }) > 0;
    }

    // Tries the keys in tag order and returns the first pairing that succeeds; null means that no
    // stored key fits.
    std::shared_ptr<const TlsCredentials> identity(X509* cert) override {
        // As in the real store, any certificate pairs with a stored key that matches it.
        for (const auto& [tag, key] : keys)
            if (auto identity = TlsCredentials::fromObjects(cert, key.get())) return identity;
        return nullptr;
    }

    std::optional<std::string> password(std::string_view service, std::string_view account) override {
        auto it = passwords.find(std::string(service) + "/" + std::string(account));
        if (it == passwords.end()) return std::nullopt;
        return it->second;
    }

    bool setPassword(std::string_view service, std::string_view account, std::string_view secret) override {
        passwords[std::string(service) + "/" + std::string(account)] = std::string(secret);
        return true;
    }

    // Fingerprints of the stored certificates, oldest first.
    std::vector<std::string> fingerprints() const {
        std::vector<std::string> out;
        for (const auto& e : certificatesStored) out.push_back(crypto::fingerprint(e.certificate.get()));
        return out;
    }
};

}  // namespace panelwick::test
