/*
 * Checks when a stored TLS certificate is reused, renewed or refused, and what each outcome leaves
 * behind. The fixture calls loadOrCreate repeatedly over one fake key store and one temporary
 * home, so each load sees the keys, certificates and certificate.json left by the one before, as a
 * restarted agent would. Time is passed in as an argument, which lets a test jump to any point of
 * a certificate's life. Results are read from the returned identity, the saved record, the notes
 * and the key store's event list. The last tests cover the record's JSON form and the self-check,
 * and let the openssl command judge a certificate.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "agent/pairing/AccessStore.hpp"
#include "agent/pairing/TLSIdentity.hpp"
#include "platform/runtime/ProcessRunner.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "support/fakes/FakeKeyStore.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/ScriptedRandom.hpp"
#include "support/TempHome.hpp"
#include "support/TestIdentity.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::TempHome;
using Status = KeyStore::Added::Status;

// A fixed time in UTC, so that expiry dates do not depend on the day the tests run.
const system_clock::time_point start = sys_days{year{2026} / 12 / 19} + hours{9} + minutes{15};

// Members are built in the order they are declared: paths needs home, and store needs paths and
// keys. Moving store above them would hand it objects that do not exist yet.
struct TLSIdentityTest : ::testing::Test {
    TempHome home;
    test::FakePaths paths{home.root().string()};
    test::FakeKeyStore keys;
    AccessStore store{paths, keys};
    test::SeededRandom random{7};
    std::vector<std::string> notes;

    std::shared_ptr<const TlsCredentials> load(std::string_view host, system_clock::time_point now) {
        return TLSIdentity::loadOrCreate(keys, store, random, host, now,
                                         [this](const std::string& note) { notes.push_back(note); });
    }
    // Gives nullopt both when certificate.json is absent and when its content does not parse.
    std::optional<TLSIdentity::Record> record() {
        auto bytes = store.read("certificate.json");
        return bytes ? TLSIdentity::Record::parse(*bytes) : std::nullopt;
    }
    static std::string fingerprintOf(const std::shared_ptr<const TlsCredentials>& identity) {
        return crypto::fingerprint(identity->leaf());
    }
    // Notes, events and the certificates' order start afresh.
    void forget() {
        // Only the notes and events are cleared. Keys, certificates and the record file stay, so
        // the next load starts from the state the last one left.
        notes.clear();
        keys.events.clear();
    }
};

TEST_F(TLSIdentityTest, FirstStartMakesKeyCertificateAndRecord) {
    auto identity = load("studio.local", start);
    ASSERT_TRUE(identity);
    ASSERT_EQ(keys.keys.size(), 1u);
    EXPECT_TRUE(keys.keys.contains("com.pellamor.panelwick.tls"));
    ASSERT_EQ(keys.certificatesStored.size(), 1u);
    EXPECT_EQ(keys.certificatesStored[0].label, "QVX Panelwick");

    auto saved = record();
    ASSERT_TRUE(saved);
    const std::string pin = *TLSIdentity::pin(identity->leaf());
    EXPECT_EQ(saved->host, "studio.local");
    // 70,848,000 seconds are 820 days of 86,400 seconds, so a certificate made at start runs out
    // on 2029-03-18 at 09:15 UTC. The record holds whole seconds, hence the floor.
    EXPECT_EQ(saved->expires, floor<seconds>(start + seconds(70'848'000)));
    EXPECT_EQ(saved->pin, pin);
    EXPECT_EQ(saved->fingerprint, fingerprintOf(identity));
    struct stat st {};
    ASSERT_EQ(::stat((home.supportFolder() / "certificate.json").c_str(), &st), 0);
    // Only the owner may read or write the record; the mask drops the file-type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(notes.size(), 1u);
    // The note shows just the first 12 characters of the pin, followed by an ellipsis.
    EXPECT_EQ(notes[0], "Certificate: made for studio.local, key " + pin.substr(0, 12) + "\u2026");
    EXPECT_TRUE(crypto::namesHost(identity->leaf(), "studio.local"));
}

TEST_F(TLSIdentityTest, ReusedWhileItFitsRenewedWithTheSameKeyOtherwise) {
    auto first = load("studio.local", start);
    ASSERT_TRUE(first);
    const std::string pin = *TLSIdentity::pin(first->leaf());
    // Taken from the record before any renewal, so the two loads below sit one day either side of
    // the limit: 31 days left reuses, 30 renews.
    const auto expires = record()->expires;
    forget();

    // The same name with time to spare: the same certificate, quietly.
    auto again = load("studio.local", expires - days(31));
    ASSERT_TRUE(again);
    EXPECT_EQ(fingerprintOf(again), fingerprintOf(first));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(keys.events.empty());

    // Exactly 30 days left: renewed over the same key; the new one goes in before the old goes out.
    auto renewed = load("studio.local", expires - days(30));
    ASSERT_TRUE(renewed);
    EXPECT_NE(fingerprintOf(renewed), fingerprintOf(first));
    EXPECT_EQ(TLSIdentity::pin(renewed->leaf()), pin);
    // The exact list also proves that no key was made. Adding before removing means that a failure
    // in between still leaves a certificate in the store.
    EXPECT_EQ(keys.events, (std::vector<std::string>{"add " + fingerprintOf(renewed), "remove " + fingerprintOf(first)}));
    EXPECT_EQ(keys.fingerprints(), std::vector<std::string>{fingerprintOf(renewed)});
    EXPECT_EQ(record()->fingerprint, fingerprintOf(renewed));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("Certificate: made for studio.local, key " + pin.substr(0, 12)));
    forget();

    // Another host name: a certificate for it, the pin unchanged.
    auto moved = load("attic.local", start + days(1));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(crypto::namesHost(moved->leaf(), "attic.local"));
    EXPECT_FALSE(crypto::namesHost(moved->leaf(), "studio.local"));
    EXPECT_EQ(TLSIdentity::pin(moved->leaf()), pin);
    EXPECT_EQ(record()->host, "attic.local");
    EXPECT_EQ(keys.fingerprints(), std::vector<std::string>{fingerprintOf(moved)});
    // The events were cleared just before this load, so the count covers the change of name alone.
    // An unchanged key keeps the pin the same.
    EXPECT_EQ(std::count(keys.events.begin(), keys.events.end(), "make key"), 0);
}

TEST_F(TLSIdentityTest, ARecordedCertificateGoneFromTheStoreIsMadeAnewDeletingNothing) {
    ASSERT_TRUE(load("studio.local", start));
    // Emptied directly rather than through the key store's own calls, while the record still names
    // the lost certificate and has 819 days left when load runs again.
    keys.certificatesStored.clear();
    forget();
    auto identity = load("studio.local", start + days(1));
    ASSERT_TRUE(identity);
    // The single event is the add: no key is made, and no removal is tried for the certificate
    // that is gone.
    ASSERT_EQ(keys.events.size(), 1u);
    EXPECT_TRUE(keys.events[0].starts_with("add "));
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(TLSIdentityTest, WithoutARecordAnInstalledCertificateIsUsedOnlyWhileItFits) {
    auto first = load("studio.local", start);
    ASSERT_TRUE(first);
    fs::remove(home.supportFolder() / "certificate.json");
    forget();

    // Day 10 leaves 810 of the 820 days, and the host matches, so the certificate fits even though
    // no record points to it.
    auto used = load("studio.local", start + days(10));
    ASSERT_TRUE(used);
    EXPECT_EQ(fingerprintOf(used), fingerprintOf(first));
    EXPECT_EQ(notes, std::vector<std::string>{"Certificate: using the one installed in the key store"});
    EXPECT_FALSE(record());  // nothing written for it
    forget();

    // Made for another name, or nearly expired: renewed with the stored key instead.
    for (const auto& [host, when] : {std::pair{std::string("attic.local"), start + days(10)},
                                     std::pair{std::string("studio.local"), start + days(800)}}) {
        // Each round goes back to the same state, no record and only the first certificate, since
        // the load before it wrote a new record and certificate. The variable first keeps that
        // certificate alive while the store is emptied. The add logs an event, so forget comes
        // after it.
        fs::remove(home.supportFolder() / "certificate.json");
        keys.certificatesStored.clear();
        ASSERT_EQ(keys.addCertificate(first->leaf(), "QVX Panelwick").status, Status::added);
        forget();
        auto renewed = load(host, when);
        ASSERT_TRUE(renewed) << host;
        EXPECT_NE(fingerprintOf(renewed), fingerprintOf(first)) << host;
        EXPECT_EQ(TLSIdentity::pin(renewed->leaf()), TLSIdentity::pin(first->leaf()));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_TRUE(notes[0].starts_with("Certificate: made for " + host)) << notes[0];
    }
}

TEST_F(TLSIdentityTest, TheRecordNamesItsCertificateByFingerprint) {
    auto first = load("studio.local", start);
    // Taken before the renewal, so that the last line can show it was the first certificate.
    const auto stale = keys.certificatesStored[0].certificate;
    // The old certificate could not be removed at renewal: both share the pin.
    keys.refuseRemoval = true;
    // Exactly 30 days left forces a renewal. With removal refused, load still succeeds and the old
    // certificate stays beside the new one.
    auto renewed = load("studio.local", record()->expires - days(30));
    ASSERT_TRUE(renewed);
    ASSERT_EQ(keys.certificatesStored.size(), 2u);
    forget();
    // The renewed one, not the first with the same pin, is reused.
    auto reused = load("studio.local", record()->expires - days(100));
    ASSERT_TRUE(reused);
    EXPECT_EQ(fingerprintOf(reused), fingerprintOf(renewed));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(crypto::fingerprint(stale.get()), fingerprintOf(first));
}

TEST_F(TLSIdentityTest, ARecordIsCheckedAgainstTheCertificateItself) {
    auto first = load("studio.local", start);
    // A record that claims another host for the same certificate, and a later expiry.
    auto claimed = *record();
    // The pin and fingerprint are left as they were, so the record still leads to a real
    // certificate and agrees with the requested host and time. Only the names inside the
    // certificate show that it does not fit.
    claimed.host = "attic.local";
    claimed.expires += days(1000);
    store.save(claimed.json(), "certificate.json");
    forget();
    auto identity = load("attic.local", start + days(1));
    ASSERT_TRUE(identity);
    EXPECT_TRUE(crypto::namesHost(identity->leaf(), "attic.local"));
    EXPECT_NE(fingerprintOf(identity), fingerprintOf(first));
}

TEST_F(TLSIdentityTest, CertificatesOfAnotherSubjectAreNotOurs) {
    auto foreign = test::makeTestIdentity("Someone Else");
    // The key is stored under the expected name and the certificate carries the expected label, so
    // the subject is the one thing that tells it apart.
    keys.keys["com.pellamor.panelwick.tls"] = foreign.key;
    ASSERT_EQ(keys.addCertificate(foreign.certificate.get(), "QVX Panelwick").status, Status::added);
    forget();
    auto identity = load("studio.local", start);
    ASSERT_TRUE(identity);
    EXPECT_EQ(crypto::commonName(identity->leaf()), "QVX Panelwick");
    // Made over the stored key.
    EXPECT_EQ(crypto::publicPoint(identity->key()), crypto::publicPoint(foreign.key.get()));
}

TEST_F(TLSIdentityTest, Failures) {
    // A name no certificate may carry.
    EXPECT_FALSE(load("My_Mac.local", start));
    EXPECT_EQ(notes, std::vector<std::string>{"Certificate: could not be made for the name My_Mac.local"});
    // A refused name leaves neither a certificate nor a record behind.
    EXPECT_TRUE(keys.certificatesStored.empty());
    EXPECT_FALSE(record());

    // No key stored and none can be made.
    keys.keys.clear();
    keys.refuseNewKeys = true;
    forget();
    EXPECT_FALSE(load("studio.local", start));
    EXPECT_EQ(notes, std::vector<std::string>{"Certificate: no key could be made or read in the key store"});
    keys.refuseNewKeys = false;

    // The store will not keep the new certificate: the old one and its record stay.
    auto first = load("studio.local", start);
    ASSERT_TRUE(first);
    // Copied so that the whole record can be compared after the failed load.
    const auto kept = *record();
    // The status number given here must turn up unchanged in the note.
    keys.addAnswer = KeyStore::Added{Status::failed, 28};
    forget();
    EXPECT_FALSE(load("attic.local", start));
    EXPECT_EQ(notes, std::vector<std::string>{"Certificate: the key store would not keep it (status 28)"});
    // The old certificate is removed, and the record rewritten, only after the store has accepted
    // the new one. A refused add therefore changes neither.
    EXPECT_EQ(keys.fingerprints(), std::vector<std::string>{fingerprintOf(first)});
    EXPECT_EQ(record(), kept);

    // A duplicate counts as kept.
    keys.addAnswer = KeyStore::Added{Status::duplicate, 0};
    forget();
    auto duplicate = load("attic.local", start);
    ASSERT_TRUE(duplicate);
    // Load goes on to write the record for the new host, just as after a normal add.
    EXPECT_EQ(record()->host, "attic.local");
}

TEST_F(TLSIdentityTest, ADamagedKeyIsSetAsideAndANewIdentityMade) {
    auto first = load("studio.local", start);
    ASSERT_TRUE(first);
    // The key file no longer reads.
    keys.keys.clear();
    // The text is the reason the store gives for not reading the key; load puts it into its note
    // word for word, after "the key".
    keys.damaged["com.pellamor.panelwick.tls"] = "keys/key-com.pellamor.panelwick.tls.pem does not hold a private key in PEM";
    forget();
    auto fresh = load("studio.local", start + hours(1));
    ASSERT_TRUE(fresh);
    // The first certificate's record still fits by host and date, but without its private key it
    // cannot be used, so a new certificate is made over a new key.
    EXPECT_NE(fingerprintOf(fresh), fingerprintOf(first));
    EXPECT_EQ(record()->fingerprint, fingerprintOf(fresh));
    // The order matters: the loss of the old key is reported first, then the certificate made in
    // its place.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0],
              "Certificate: the key keys/key-com.pellamor.panelwick.tls.pem does not hold a private key in PEM; it is "
              "kept as keys/key-com.pellamor.panelwick.tls.pem.unreadable, a new key is made and paired devices will "
              "see a new certificate");
    EXPECT_TRUE(notes[1].starts_with("Certificate: made for studio.local")) << notes[1];

    // When it cannot be moved, nothing is made over it and the note says why.
    keys.keys.clear();
    keys.damaged["com.pellamor.panelwick.tls"] = "keys/key-com.pellamor.panelwick.tls.pem belongs to another user";
    // Making a key now would overwrite the unreadable one, so load gives up instead. The second
    // note is the general one that also appears when the store refuses new keys.
    keys.refuseSettingAside = true;
    forget();
    EXPECT_FALSE(load("studio.local", start + hours(2)));
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Certificate: the key keys/key-com.pellamor.panelwick.tls.pem belongs to another user; it could "
                         "not be moved aside, so no new key can be made",
                         "Certificate: no key could be made or read in the key store"}));
}

TEST(TLSIdentityRecord, ReadsOnlyItsOwnForm) {
    const TLSIdentity::Record record{"studio.local", sys_days{year{2026} / 12 / 19} + hours{9} + minutes{15},
                                     std::string(64, 'a'), std::string(64, 'b')};
    const std::string json = record.json();
    EXPECT_NE(json.find("\"expires\": \"2026-12-19T09:15:00Z\""), std::string::npos) << json;
    // The fields are written in a fixed order, host, expires, pin, which these two comparisons
    // hold in place.
    EXPECT_LT(json.find("\"host\""), json.find("\"expires\""));
    EXPECT_LT(json.find("\"expires\""), json.find("\"pin\""));
    EXPECT_EQ(TLSIdentity::Record::parse(json), record);

    // A valid pin shared by the cases, so that a case is refused for the one thing it gets wrong.
    const std::string pin = "\"pin\":\"" + std::string(64, 'a') + "\"";
    struct Case {
        std::string text;
        bool reads;
    };
    // Host, expires and pin are required. The fingerprint may be left out, as in the first case,
    // but must be text when present, and unknown fields are ignored. The time has one accepted
    // form: no fraction, a T between date and time, a real calendar day (30 February is refused),
    // hours below 24, and never a number.
    const Case cases[] = {
        {"{\"host\":\"h\",\"expires\":\"2026-12-19T09:15:00Z\"," + pin + "}", true},
        {"{\"host\":\"h\",\"expires\":\"2026-12-19T09:15:00Z\"," + pin + ",\"extra\":1}", true},
        {"{\"expires\":\"2026-12-19T09:15:00Z\"," + pin + "}", false},
        {"{\"host\":\"h\"," + pin + "}", false},
        {"{\"host\":\"h\",\"expires\":\"2026-12-19T09:15:00Z\"}", false},
        {"{\"host\":\"h\",\"expires\":\"2026-12-19T09:15:00.5Z\"," + pin + "}", false},
        {"{\"host\":\"h\",\"expires\":\"2026-12-19 09:15:00Z\"," + pin + "}", false},
        {"{\"host\":\"h\",\"expires\":\"2026-02-30T09:15:00Z\"," + pin + "}", false},
        {"{\"host\":\"h\",\"expires\":\"2026-12-19T24:00:00Z\"," + pin + "}", false},
        {"{\"host\":\"h\",\"expires\":1766135700," + pin + "}", false},
        {"{\"host\":\"h\",\"expires\":\"2026-12-19T09:15:00Z\"," + pin + ",\"fingerprint\":5}", false},
        {"[]", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TLSIdentity::Record::parse(c.text).has_value(), c.reads) << c.text;
}

TEST(TLSIdentityCheck, PassesForItsHostAndSaysSo) {
    test::SeededRandom random(3);
    // Passing takes two answers: the certificate is accepted for its own host and refused for
    // another name.
    const auto result = TLSIdentity::check("panelwick-check.local", random, system_clock::now());
    EXPECT_TRUE(result.passed) << result.line;
    EXPECT_TRUE(result.line.starts_with("certificate check: valid for panelwick-check.local: true; "
                                        "refused for another name: true; pin "))
        << result.line;
    // The 4 skips "pin " and the 64 is the full pin, so the line must end right after it.
    EXPECT_EQ(result.line.size(), result.line.rfind("pin ") + 4 + 64);

    // Outside its validity the first evaluation fails, with the verifier's reason.
    const auto late = TLSIdentity::check("panelwick-check.local", random, system_clock::now() - days(900));
    EXPECT_FALSE(late.passed);
    EXPECT_NE(late.line.find("valid for panelwick-check.local: false ("), std::string::npos) << late.line;

    // A name that cannot be used gives a failed result with its own line, not an exception.
    const auto refused = TLSIdentity::check("Not_Usable.local", random, system_clock::now());
    EXPECT_FALSE(refused.passed);
    EXPECT_EQ(refused.line, "certificate check: could not make a key or certificate");
}

// The certificate as openssl's own tools see it.
TEST(TLSIdentityCertificate, ReadByOpenSSLTools) {
    TempHome home;
    test::SeededRandom random(11);
    PrivateKey key = crypto::newKey();
    // Uses the real clock, not the fixed start, because openssl verify below judges validity by
    // the present time.
    auto made = TLSIdentity::certificate("studio-2.local", key.get(), random, system_clock::now());
    ASSERT_TRUE(made);
    const fs::path file = home.root() / "cert.pem";
    TempHome::write(file, crypto::pem(made->certificate.get()));
    auto runner = makeLinuxProcessRunner();

    auto text = runner->run({.program = "openssl", .arguments = {"x509", "-in", file.string(), "-noout", "-text"}});
    ASSERT_TRUE(text.succeeded()) << text.failure << text.errorOutput;
    // These are openssl's own wordings, spaces included, so they depend on how the tool prints as
    // well as on the certificate. Issuer and subject are equal because the certificate signs
    // itself, and CA:TRUE with the Certificate Sign usage lets it act as its own authority.
    for (const char* expected : {"Version: 3 (0x2)", "Signature Algorithm: ecdsa-with-SHA256", "Issuer: CN = QVX Panelwick",
                                 "Subject: CN = QVX Panelwick", "Public Key Algorithm: id-ecPublicKey",
                                 "NIST CURVE: P-256", "X509v3 Basic Constraints: critical", "CA:TRUE",
                                 "X509v3 Key Usage: critical", "Digital Signature, Certificate Sign",
                                 "X509v3 Extended Key Usage:", "TLS Web Server Authentication",
                                 "X509v3 Subject Alternative Name:", "DNS:studio-2.local"})
        EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
    EXPECT_EQ(text.output.find("Subject Key Identifier"), std::string::npos);

    // The same file serves as the trusted authority and as the certificate under test, so no
    // system trust store is needed to accept it. The sslserver purpose also checks that the
    // extended usage allows a TLS server.
    auto verify = [&](const std::string& host) {
        return runner->run({.program = "openssl",
                            .arguments = {"verify", "-CAfile", file.string(), "-purpose", "sslserver", "-verify_hostname",
                                          host, file.string()}});
    };
    auto accepted = verify("studio-2.local");
    EXPECT_TRUE(accepted.succeeded()) << accepted.output << accepted.errorOutput;
    // Only the host differs from the accepted call, so the refusal comes from the name check. Both
    // output streams are searched for the reason.
    auto refused = verify("studio-3.local");
    EXPECT_FALSE(refused.succeeded()) << refused.output;
    EXPECT_NE((refused.output + refused.errorOutput).find("hostname mismatch"), std::string::npos)
        << refused.output << refused.errorOutput;

    // The pin is the SHA-256 of the public-key information openssl writes out.
    auto info = runner->run({.program = "sh",
                             .arguments = {"-c", "openssl x509 -in \"$1\" -noout -pubkey | openssl pkey -pubin -outform DER "
                                                 "| openssl dgst -sha256 -r", "sh", file.string()}});
    // A pipeline reports the status of its last command only, so a failure in an earlier openssl
    // step shows up as a wrong digest in the comparison below.
    ASSERT_TRUE(info.succeeded()) << info.errorOutput;
    EXPECT_EQ(info.output.substr(0, 64), made->pin);
}

}  // namespace
}  // namespace panelwick
