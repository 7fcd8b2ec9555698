/*
 * Checks how a certificate and its private key become one identity, either from PEM text or from
 * OpenSSL objects already in memory. Both ways must give an empty result unless the key belongs to
 * the leaf certificate. Freshly made test identities supply matching and mismatched pairs.
 */
#include "platform/common/TlsCredentials.hpp"

#include <gtest/gtest.h>

#include "support/TestIdentity.hpp"

namespace panelwick {
namespace {

using test::makeTestIdentity;

TEST(TlsCredentials, ReadsAMatchingPemPair) {
    auto made = makeTestIdentity();
    auto identity = TlsCredentials::fromPem(made.certificatePem, made.keyPem);
    ASSERT_TRUE(identity);
    // X509_cmp gives 0 for equal certificates, while EVP_PKEY_eq gives 1 for equal keys and other
    // values for a mismatch or an error, hence the two different numbers.
    EXPECT_EQ(X509_cmp(identity->leaf(), made.certificate.get()), 0);
    EXPECT_EQ(EVP_PKEY_eq(identity->key(), made.key.get()), 1);
    EXPECT_TRUE(identity->intermediates().empty());
}

TEST(TlsCredentials, KeepsTheRestOfAChainAsIntermediates) {
    auto leaf = makeTestIdentity("leaf");
    auto other = makeTestIdentity("intermediate");
    // Order matters in the joined text: the first certificate is the leaf and must match the key,
    // and what follows becomes the intermediates.
    auto identity = TlsCredentials::fromPem(leaf.certificatePem + other.certificatePem, leaf.keyPem);
    ASSERT_TRUE(identity);
    ASSERT_EQ(identity->intermediates().size(), 1u);
    EXPECT_EQ(X509_cmp(identity->intermediates()[0], other.certificate.get()), 0);
}

TEST(TlsCredentials, RefusesWhatDoesNotReadOrDoesNotMatch) {
    auto a = makeTestIdentity("a");
    auto b = makeTestIdentity("b");
    // Both halves are readable here, so only the check of key against certificate can refuse them.
    EXPECT_FALSE(TlsCredentials::fromPem(a.certificatePem, b.keyPem));  // someone else's key
    EXPECT_FALSE(TlsCredentials::fromPem("", a.keyPem));
    EXPECT_FALSE(TlsCredentials::fromPem(a.certificatePem, ""));
    // The PEM frame is well formed, but its base64 is just three zero bytes, which are not a
    // certificate.
    EXPECT_FALSE(TlsCredentials::fromPem("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", a.keyPem));
    EXPECT_FALSE(TlsCredentials::fromObjects(a.certificate.get(), b.key.get()));
    EXPECT_FALSE(TlsCredentials::fromObjects(nullptr, a.key.get()));
}

TEST(TlsCredentials, HoldsItsOwnReferences) {
    // Declared outside the block so that it outlives the objects it was made from.
    std::shared_ptr<const TlsCredentials> identity;
    {
        auto made = makeTestIdentity();
        identity = TlsCredentials::fromObjects(made.certificate.get(), made.key.get());
    }
    ASSERT_TRUE(identity);
    // `made` has already released its certificate and key. This call uses both, so it relies on
    // the identity having taken references of its own.
    EXPECT_EQ(X509_check_private_key(identity->leaf(), identity->key()), 1);
}

}  // namespace
}  // namespace panelwick
