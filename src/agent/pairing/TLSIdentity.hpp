// The device listeners' TLS identity: a P-256 key kept in the key store and a
// self-issued certificate for this machine's host name, reused while it fits and renewed
// with the same key (so the pin in pairing links holds) when it does not.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/Random.hpp"
#include "core/pairing/SelfCertificate.hpp"
#include "platform/pairing/Crypto.hpp"

namespace panelwick {

class AccessStore;
class KeyStore;
class TlsCredentials;

namespace TLSIdentity {

inline constexpr std::string_view label = SelfCertificate::commonName;
inline constexpr std::string_view keyTag = "com.pellamor.panelwick.tls";
inline constexpr std::string_view recordFile = "certificate.json";
// A certificate with this little validity left, or less, is renewed.
inline constexpr std::chrono::seconds renewBefore{2'592'000};
// The self-check's two names: the one the certificate is made for, and one it must refuse.
inline constexpr std::string_view checkHost = "panelwick-check.local";
inline constexpr std::string_view otherCheckHost = "panelwick-other.local";

// certificate.json: the current certificate.
struct Record {
    std::string host;  // the name it was made for
    std::chrono::sys_seconds expires{};  // its end of validity
    std::string pin;   // its key's pin
    // SHA-256 of its DER: every renewal keeps the pin, so only this tells certificates apart.
    std::string fingerprint{};

    bool operator==(const Record&) const = default;

    // Pretty-printed, keys in the order above, the date as YYYY-MM-DDTHH:MM:SSZ.
    std::string json() const;
    // Needs "host", "expires" (that date form) and "pin" as texts; "fingerprint" may be
    // missing (a record written without it). None for anything else.
    static std::optional<Record> parse(std::string_view);
};

using Note = std::function<void(const std::string&)>;

// The identity for `host`: the stored certificate when it is the one certificate.json
// names, was made for this host, names it, and has more than renewBefore left; else a new
// certificate over the stored key (a key is made only when none is stored), stored before
// the old one is removed, and recorded. Each outcome but plain reuse is noted. None when
// no identity could be made.
std::shared_ptr<const TlsCredentials> loadOrCreate(KeyStore&, AccessStore&, RandomSource&, std::string_view host,
                                                std::chrono::system_clock::time_point now, const Note& note);

// The certificate's key pin; none unless its key is a P-256 point.
std::optional<std::string> pin(X509*);

struct Made {
    Certificate certificate;
    std::string pin;
};
// A certificate for `host` over `key`, signed by it, with a 16-byte random serial.
std::optional<Made> certificate(std::string_view host, EVP_PKEY* key, RandomSource&,
                                std::chrono::system_clock::time_point now);

struct Check {
    bool passed = false;
    std::string line{};  // empty when the evaluation could not be set up
};
// A throwaway key and certificate for `host` (nothing stored): trusted for `host` with
// itself as the only anchor, refused for otherCheckHost, and a 64-character pin.
Check check(std::string_view host, RandomSource&, std::chrono::system_clock::time_point now);
// The same with the system's random bytes and clock, its line printed on standard output.
bool selfCheck(std::string_view host);

}  // namespace TLSIdentity

}  // namespace panelwick
