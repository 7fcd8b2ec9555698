/*
 * Exercises the key store on a real folder in a temporary home: private keys by tag, certificates
 * by label and passwords by service and account. Most tests change the folder behind the store's
 * back, with garbage, links or wide modes, and then check both what the store returns and what is
 * left on disk. expectPrivate() holds the rule shared by the writing tests: a 0700 folder with
 * 0600 files and no leftovers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pairing/KeyStore.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "support/FileMode.hpp"
#include "support/TempHome.hpp"
#include "support/TestIdentity.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::TempHome;

// Every file the store leaves is private, and nothing temporary stays behind.
void expectPrivate(const fs::path& folder) {
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
    }
}

struct KeyStoreTest : ::testing::Test {
    TempHome home;
    // Initialised in declaration order, so home must stay first and folder before store. Making
    // the store must not create the folder: a later test still puts a link at this path.
    fs::path folder = home.supportFolder() / "keys";
    std::unique_ptr<KeyStore> store = makeLinuxKeyStore(folder.string());
};

TEST_F(KeyStoreTest, KeysAreMadeOnceAndReadBack) {
    // Asking before anything was stored gives null, even though the folder may not exist yet.
    EXPECT_EQ(store->key("com.example.tls"), nullptr);
    ::umask(0);  // the store's modes must not depend on the umask
    // With a umask of 0, a file created with default permissions would be open to everybody, and
    // expectPrivate() at the end would catch it.
    PrivateKey made = store->makeKey("com.example.tls");
    ::umask(022);
    ASSERT_TRUE(made);
    PrivateKey read = store->key("com.example.tls");
    ASSERT_TRUE(read);
    // The two handles are separate objects, so the keys are compared by their public points.
    EXPECT_EQ(crypto::publicPoint(read.get()), crypto::publicPoint(made.get()));
    // A second make leaves the first key standing.
    PrivateKey again = store->makeKey("com.example.tls");
    ASSERT_TRUE(again);
    EXPECT_EQ(crypto::publicPoint(again.get()), crypto::publicPoint(made.get()));
    EXPECT_EQ(store->key("another.tag"), nullptr);
    expectPrivate(folder);
}

TEST_F(KeyStoreTest, ADamagedKeyIsNamedAndSetAsideSoANewOneCanBeMade) {
    EXPECT_EQ(store->keyFault("com.example.tls"), std::nullopt);  // none there: nothing wrong
    ASSERT_TRUE(store->makeKey("com.example.tls"));
    EXPECT_EQ(store->keyFault("com.example.tls"), std::nullopt);

    const fs::path file = folder / "key-com.example.tls.pem";
    TempHome::write(file, "garbage");
    EXPECT_EQ(store->key("com.example.tls"), nullptr);
    // Had makeKey replaced the file, the damaged key would be lost and setKeyAside below would
    // have nothing to keep.
    EXPECT_EQ(store->makeKey("com.example.tls"), nullptr);  // never over the damaged one
    EXPECT_EQ(store->keyFault("com.example.tls"), file.string() + " does not hold a private key in PEM");
    // Returns the new path. The move frees the old name, which is why makeKey succeeds again
    // afterwards.
    EXPECT_EQ(store->setKeyAside("com.example.tls"), file.string() + ".unreadable");
    EXPECT_EQ(TempHome::read(file.string() + ".unreadable"), "garbage");
    EXPECT_TRUE(store->makeKey("com.example.tls"));

    // A link in its place is named as such.
    fs::remove(file);
    // The target exists and can normally be read, so the fault has to come from the link itself
    // and not from a missing file.
    fs::create_symlink("/etc/passwd", file);
    EXPECT_EQ(store->keyFault("com.example.tls"), file.string() + " is a symbolic link");
}

TEST_F(KeyStoreTest, CertificatesByLabelOldestFirstWithIdentity) {
    auto first = test::makeTestIdentity();
    auto second = test::makeTestIdentity();
    using Status = KeyStore::Added::Status;
    EXPECT_EQ(store->addCertificate(first.certificate.get(), "QVX Panelwick").status, Status::added);
    EXPECT_EQ(store->addCertificate(second.certificate.get(), "QVX Panelwick").status, Status::added);
    // The same certificate under the same label is reported apart from a failure, and the list
    // below still has two entries.
    EXPECT_EQ(store->addCertificate(first.certificate.get(), "QVX Panelwick").status, Status::duplicate);
    // A label with a line break is refused outright.
    EXPECT_EQ(store->addCertificate(first.certificate.get(), "bad\nlabel").status, Status::failed);

    auto found = store->certificates("QVX Panelwick");
    ASSERT_EQ(found.size(), 2u);
    // The order is that of adding: first, then second.
    EXPECT_EQ(crypto::fingerprint(found[0].get()), crypto::fingerprint(first.certificate.get()));
    EXPECT_EQ(crypto::fingerprint(found[1].get()), crypto::fingerprint(second.certificate.get()));
    EXPECT_TRUE(store->certificates("Other").empty());

    // No stored key pairs with either certificate.
    EXPECT_EQ(store->identity(first.certificate.get()), nullptr);
    PrivateKey key = store->makeKey("com.example.tls");
    // Now a key is stored, but the certificate was made over another one. A lookup that took
    // whatever key exists would wrongly succeed here.
    EXPECT_EQ(store->identity(first.certificate.get()), nullptr);

    // Removal needs the matching label as well as the certificate. It returns false when nothing
    // was removed, as on the repeated call below.
    EXPECT_FALSE(store->removeCertificate(first.certificate.get(), "Other"));
    EXPECT_TRUE(store->removeCertificate(first.certificate.get(), "QVX Panelwick"));
    EXPECT_FALSE(store->removeCertificate(first.certificate.get(), "QVX Panelwick"));
    ASSERT_EQ(store->certificates("QVX Panelwick").size(), 1u);
    expectPrivate(folder);
}

TEST_F(KeyStoreTest, IdentityPairsACertificateWithTheStoredKey) {
    PrivateKey key = store->makeKey("com.example.tls");
    ASSERT_TRUE(key);
    // A certificate over the stored key, signed by it.
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    // The field counts from zero, so 2 means an X.509 version 3 certificate.
    X509_set_version(cert.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    // Signing comes last because the signature covers the fields set above. X509_sign returns the
    // signature's length, or 0 on failure.
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    // The certificate was never added to the store: identity() needs only the stored key that fits
    // it.
    auto identity = store->identity(cert.get());
    ASSERT_TRUE(identity);
    EXPECT_EQ(crypto::publicPoint(identity->key()), crypto::publicPoint(key.get()));
}

TEST_F(KeyStoreTest, PasswordsReplaceAndStayPrivate) {
    EXPECT_EQ(store->password("svc", "token"), std::nullopt);
    EXPECT_TRUE(store->setPassword("svc", "token", "one"));
    // The second value replaces the first, while the "other" account of the same service keeps its
    // own.
    EXPECT_TRUE(store->setPassword("svc", "token", "two"));
    EXPECT_TRUE(store->setPassword("svc", "other", "three"));
    // Used as a path as it stands, this service name would climb out through "..". It must still
    // work as a name and be read back unchanged.
    EXPECT_TRUE(store->setPassword("a b/../c", "x", "odd names stay inside"));
    EXPECT_EQ(store->password("svc", "token"), "two");
    EXPECT_EQ(store->password("svc", "other"), "three");
    EXPECT_EQ(store->password("a b/../c", "x"), "odd names stay inside");
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path().parent_path(), folder);
    expectPrivate(folder);
}

TEST_F(KeyStoreTest, NeverThroughALinkAndAWideFolderIsNarrowed) {
    ASSERT_TRUE(store->setPassword("svc", "token", "mine"));
    // A file of the right name that is a symbolic link is not read.
    const fs::path elsewhere = home.root() / "elsewhere";
    TempHome::write(elsewhere, "planted");
    // The name the store itself would use for service "svc" and account "linked", so the lookup
    // does meet the link.
    const fs::path link = folder / "password-svc@linked";
    fs::create_symlink(elsewhere, link);
    EXPECT_EQ(store->password("svc", "linked"), std::nullopt);
    // Writing replaces the link itself and leaves its target alone.
    EXPECT_TRUE(store->setPassword("svc", "linked", "new"));
    EXPECT_EQ(TempHome::read(elsewhere), "planted");
    // A regular file now stands where the link was, so the new password went into the folder and
    // not into the target.
    EXPECT_FALSE(fs::is_symlink(link));

    // Opens both the folder and an existing file to others, to see them narrowed again.
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(folder / "password-svc@token", fs::perms(0644));
    // Wide modes don't make the password unreadable: reading returns it and brings the file back
    // to 0600. The folder's mode is checked after the next write.
    EXPECT_EQ(store->password("svc", "token"), "mine");
    EXPECT_EQ(modeOf(folder / "password-svc@token"), 0600u);
    EXPECT_TRUE(store->setPassword("svc", "token", "again"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(KeyStoreTest, AKeysFolderThatIsALinkIsRefused) {
    const fs::path real = home.root() / "real-keys";
    fs::create_directories(real);
    // The link needs an existing parent, since the store has not created anything yet.
    fs::create_directories(folder.parent_path());
    fs::create_symlink(real, folder);
    EXPECT_EQ(store->makeKey("com.example.tls"), nullptr);
    EXPECT_FALSE(store->setPassword("svc", "token", "x"));
    auto identity = test::makeTestIdentity();
    EXPECT_EQ(store->addCertificate(identity.certificate.get(), "L").status, KeyStore::Added::Status::failed);
    // The refusals above must come before any write; a file left here would have gone through the
    // link.
    EXPECT_TRUE(fs::is_empty(real));
}

}  // namespace
}  // namespace panelwick
