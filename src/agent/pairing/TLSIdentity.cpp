#include "agent/pairing/TLSIdentity.hpp"

#include <cstdio>

#include "agent/pairing/AccessStore.hpp"
#include "core/base/Json.hpp"
#include "platform/pairing/KeyStore.hpp"
#include "platform/pairing/SystemRandom.hpp"
#include "platform/common/TlsCredentials.hpp"

namespace panelwick {

namespace TLSIdentity {

namespace {

using std::chrono::system_clock;

std::string isoDate(std::chrono::sys_seconds date) {
    using namespace std::chrono;
    // Floor rounds towards the past, so the time of day below is never negative, even for dates
    // before 1970.
    const auto day = floor<days>(date);
    const year_month_day ymd{day};
    const hh_mm_ss time{date - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Exactly YYYY-MM-DDTHH:MM:SSZ.
std::optional<std::chrono::sys_seconds> parseIsoDate(std::string_view text) {
    using namespace std::chrono;
    // The length is settled first, so that every index used below lies inside the text.
    if (text.size() != 20) return std::nullopt;
    const std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the shape takes any digit and every other character must match itself:
        // "2031/07/04T00:00:00Z" fails at index 4, where the shape has '-'.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    // Needs no checks of its own, since the loop above has proved these positions to be digits.
    // For "2031-07-04T00:00:00Z", number(5, 2) goes 0, then 0 * 10 + 7 = 7.
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                             day{static_cast<unsigned>(number(8, 2))}};
    const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
    // The shape alone would let through 2031-02-30 or 25:00:00. A leap second written as :60 is
    // refused as well.
    if (!ymd.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
    return sys_days{ymd} + hours{h} + minutes{m} + seconds{s};
}

// The stored certificates with our label whose subject is ours too.
std::vector<Certificate> namedCertificates(KeyStore& keys) {
    std::vector<Certificate> named;
    for (auto& cert : keys.certificates(label))
        if (crypto::commonName(cert.get()) == label) named.push_back(std::move(cert));
    return named;
}

// The certificate itself names the host and has more than renewBefore left.
bool fits(X509* cert, std::string_view host, system_clock::time_point now) {
    // A certificate whose end cannot be read does not fit. The comparison is strict: 2,592,000 s
    // is 30 days, so one with exactly 30 days left is already due for renewal.
    const auto end = crypto::notAfter(cert);
    return crypto::namesHost(cert, host) && end && *end > now + renewBefore;
}

}  // namespace

// The keys and line breaks are fixed text, which keeps their order stable; only the values go
// through the JSON writer. parse must accept whatever this writes, so change the two together.
std::string Record::json() const {
    std::string out = "{\n  \"host\": ";
    json::writeTo(out, host);
    out += ",\n  \"expires\": ";
    json::writeTo(out, isoDate(expires));
    out += ",\n  \"pin\": ";
    json::writeTo(out, pin);
    out += ",\n  \"fingerprint\": ";
    json::writeTo(out, fingerprint);
    out += "\n}\n";
    return out;
}

std::optional<Record> Record::parse(std::string_view bytes) {
    auto document = json::parse(bytes);
    if (!document || !document->is_object()) return std::nullopt;
    auto host = json::string(*document, "host");
    auto expires = json::string(*document, "expires");
    auto pin = json::string(*document, "pin");
    if (!host || !expires || !pin) return std::nullopt;
    auto date = parseIsoDate(*expires);
    if (!date) return std::nullopt;
    Record record{std::move(*host), *date, std::move(*pin)};
    // Missing and malformed differ here. A missing fingerprint stays empty, which makes
    // loadOrCreate match by pin alone; one that is present but not a text voids the whole record.
    if (!json::isAbsent(*document, "fingerprint")) {
        auto fingerprint = json::string(*document, "fingerprint");
        if (!fingerprint) return std::nullopt;
        record.fingerprint = std::move(*fingerprint);
    }
    return record;
}

// Computed from the public point alone, so two certificates over the same key give the same pin.
std::optional<std::string> pin(X509* cert) {
    auto point = crypto::publicPoint(cert);
    if (!point) return std::nullopt;
    return SelfCertificate::pin(*point);
}

// The body holding the host, public point, serial and dates is built first, the key signs exactly
// those bytes, and body and signature are then joined and read back as a certificate. A failure at
// any step gives none. The pin comes from the same point that went into the body.
std::optional<Made> certificate(std::string_view host, EVP_PKEY* key, RandomSource& random,
                                system_clock::time_point now) {
    Bytes serial(16);
    random.fill(serial);
    auto point = crypto::publicPoint(key);
    if (!point) return std::nullopt;
    auto toBeSigned = SelfCertificate::toBeSigned(host, *point, serial, now);
    if (!toBeSigned) return std::nullopt;
    auto signature = crypto::sign(key, *toBeSigned);
    if (!signature) return std::nullopt;
    auto cert = crypto::certificate(SelfCertificate::certificate(*toBeSigned, *signature));
    if (!cert) return std::nullopt;
    return Made{std::move(cert), SelfCertificate::pin(*point)};
}

// Tries reuse first and makes a new certificate only when that fails. Each early null return comes
// before the record is written or the old certificate removed, so a failed renewal leaves both as
// they were.
std::shared_ptr<const TlsCredentials> loadOrCreate(KeyStore& keys, AccessStore& store, RandomSource& random,
                                                std::string_view host, system_clock::time_point now,
                                                const Note& note) {
    auto say = [&](const std::string& text) {
        if (note) note(text);
    };
    std::optional<Record> record;
    // A record that is missing and one that does not parse are treated alike: both take the path
    // without a record.
    if (auto bytes = store.read(recordFile)) record = Record::parse(*bytes);
    const std::vector<Certificate> named = namedCertificates(keys);

    Certificate current;  // the recorded certificate, replaced once a new one is in place
    if (!record) {
        // No record: a certificate of ours installed without one is used while it fits.
        for (const auto& cert : named) {
            auto identity = keys.identity(cert.get());
            if (!identity) continue;
            // The first certificate that has an identity decides. If it does not fit, the others
            // are not tried and a new one is made; `current` stays empty on this path, so nothing
            // is removed afterwards.
            if (!fits(cert.get(), host, now)) break;
            say("Certificate: using the one installed in the key store");
            return identity;
        }
    } else {
        for (const auto& cert : named) {
            // A certificate without a readable pin compares unequal and is skipped. Since renewals
            // share the pin, the fingerprint then picks the right one among several; with no
            // recorded fingerprint the first pin match is taken.
            if (pin(cert.get()) != record->pin) continue;
            if (!record->fingerprint.empty() && crypto::fingerprint(cert.get()) != record->fingerprint) continue;
            current = cert;
            break;
        }
        // Both the record and the certificate must agree on host and validity. When one does not,
        // or the identity cannot be had, `current` stays set so that it can be removed once its
        // replacement is in place.
        if (current && record->host == host && record->expires > now + renewBefore && fits(current.get(), host, now))
            if (auto identity = keys.identity(current.get())) return identity;
    }

    PrivateKey key = keys.key(keyTag);
    if (!key) {
        // A fault means a key is there but unusable; no fault means there is simply none, and one
        // is made without a note.
        if (auto fault = keys.keyFault(keyTag)) {
            // A damaged key would switch device access off for good: keep it aside, start anew.
            auto kept = keys.setKeyAside(keyTag);
            say("Certificate: the key " + *fault +
                (kept ? "; it is kept as " + *kept + ", a new key is made and paired devices will see a new certificate"
                      : "; it could not be moved aside, so no new key can be made"));
        }
        key = keys.makeKey(keyTag);
    }
    if (!key) {
        say("Certificate: no key could be made or read in the key store");
        return nullptr;
    }
    auto made = certificate(host, key.get(), random, now);
    if (!made) {
        say("Certificate: could not be made for the name " + std::string(host));
        return nullptr;
    }

    // The new certificate goes in before the old one goes out: a failure leaves the old.
    const KeyStore::Added added = keys.addCertificate(made->certificate.get(), label);
    std::shared_ptr<const TlsCredentials> identity;
    // Adding is not proof enough: the identity must also be found again for the new certificate
    // before the record changes.
    if (added.status != KeyStore::Added::Status::failed) identity = keys.identity(made->certificate.get());
    if (!identity) {
        say("Certificate: the key store would not keep it (status " + std::to_string(added.code) + ")");
        return nullptr;
    }
    const std::string fingerprint = crypto::fingerprint(made->certificate.get());
    // Whole seconds, because the record's date form holds nothing finer and the value should read
    // back equal.
    const auto expires = std::chrono::floor<std::chrono::seconds>(now + SelfCertificate::lifetime);
    store.save(Record{std::string(host), expires, made->pin, fingerprint}.json(), recordFile);
    // The record already names the new certificate here, so an interruption before the removal
    // leaves only a spare old one. Comparing fingerprints keeps the certificate just added from
    // being removed when both are the same; the pins could not tell.
    if (current && crypto::fingerprint(current.get()) != fingerprint) keys.removeCertificate(current.get(), label);
    say("Certificate: made for " + std::string(host) + ", key " + made->pin.substr(0, 12) + "\u2026");
    return identity;
}

Check check(std::string_view host, RandomSource& random, system_clock::time_point now) {
    PrivateKey key = crypto::newKey();
    std::optional<Made> made;
    if (key) made = certificate(host, key.get(), random, now);
    if (!made) return {false, "certificate check: could not make a key or certificate"};
    X509* cert = made->certificate.get();
    auto first = crypto::evaluate(cert, cert, host);
    if (!first) return {false, ""};
    auto other = crypto::evaluate(cert, cert, otherCheckHost);
    // An evaluation that could not be made counts as not refused, so the check fails instead of
    // passing unproved.
    const bool refused = other && !other->trusted;
    std::string line = "certificate check: valid for " + std::string(host) + ": " + (first->trusted ? "true" : "false");
    if (!first->trusted && !first->error.empty()) line += " (" + first->error + ")";
    line += "; refused for another name: " + std::string(refused ? "true" : "false") + "; pin " + made->pin;
    return {first->trusted && refused && made->pin.size() == 64, line};
}

bool selfCheck(std::string_view host) {
    auto random = makeLinuxRandomSource();
    const Check result = check(host, *random, system_clock::now());
    if (!result.line.empty()) {
        std::fputs(result.line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return result.passed;
}

}  // namespace TLSIdentity

}  // namespace panelwick
