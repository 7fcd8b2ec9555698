// The delegate's device and network operations on doubles: the TLS identity, the device
// listeners and their log lines, pairing, revoking and the devices file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/pairing/TLSIdentity.hpp"
#include "core/pairing/PairingLink.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "core/base/Json.hpp"
#include "platform/pairing/QRCode.hpp"
#include "support/DelegateFixture.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempHome;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Name, address and mask. The masks put the two on separate networks, 192.168.1.x and 10.x.x.x.
const ListenTarget wired{"en0", "192.168.1.20", "255.255.255.0"};
const ListenTarget wireless{"wl0", "10.0.0.7", "255.0.0.0"};

// Drives the delegate through network reports and a hand-moved clock, then reads the outcome from
// the logs, the open listeners and the pairing state. The delegate starts without a network
// report, so a test that needs an identity or device listeners calls report first.
class DeviceOperations : public test::DelegateFixture {
protected:
    void SetUp() override {
        host = NetworkWatcher::hostName();
        // The certificate is made for this machine's real host name, so the tests depend on where
        // they run. Skipping here returns before start(), and the test body is not run either.
        if (!SelfCertificate::isUsable(host)) GTEST_SKIP() << "this machine's name cannot stand in a certificate";
        start();
    }
    // A report of the network watcher.
    void report(std::vector<ListenTarget> targets, std::string summary = "en0 ethernet 192.168.1.20 router x") {
        // Both values must be in place before onChange, which makes the delegate look at them.
        // Running the pending work afterwards lets a test check the result as soon as report
        // returns.
        factory.network->targets = std::move(targets);
        factory.network->summaryText = std::move(summary);
        factory.network->onChange();
        scheduler.runPending();
    }
    // The agent log since the last call.
    std::vector<std::string> newLog() {
        auto all = agentLog();
        // The start is capped at the log's size, as an iterator past the end would be undefined.
        // With seen at 5 and a log of 3 lines, the range starts at the end and comes back empty.
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    // The open listeners but the loopback one.
    std::vector<std::string> deviceListeners() const {
        auto open = transport.openListeners();
        // The loopback listener does not depend on network reports, so it would only blur checks
        // on the device ones.
        std::erase(open, "127.0.0.1:18442");
        return open;
    }
    // Needs a pairing window on show, since the result of shown() is dereferenced unchecked;
    // wrongCode has the same condition.
    std::string code() const { return delegate->pairingWindow().shown()->code; }
    // A six-digit code other than the right one.
    std::string wrongCode() const { return code() == "000000" ? "000001" : "000000"; }
    void tick(std::chrono::milliseconds by = 1s) { scheduler.advance(by); }

    std::string host;
    // How many agent log lines newLog has already handed out.
    std::size_t seen = 0;
};

TEST_F(DeviceOperations, TheFirstReportMakesTheIdentityAndTheListeners) {
    // Drops the start-up lines, so that the exact match below sees only what the report wrote.
    newLog();
    report({wired});
    ASSERT_TRUE(delegate->identity());
    const std::string pin = *TLSIdentity::pin(delegate->identity()->leaf());
    EXPECT_EQ(delegate->identityPin(), pin);
    EXPECT_TRUE(crypto::namesHost(delegate->identity()->leaf(), host));
    // The order is part of the check: identity first, then the network summary, then the listeners
    // that use the identity. Only the first 12 characters of the pin go into the log.
    EXPECT_THAT(newLog(), ElementsAre("Certificate: made for " + host + ", key " + pin.substr(0, 12) + "\u2026",
                                      "Networks: en0 ethernet 192.168.1.20 router x",
                                      "Listening for devices on en0 192.168.1.20 at https://" + host + ":18443/"));
    const ListenOptions* options = transport.options("192.168.1.20", 18443);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->identity, delegate->identity());

    // The same report again: nothing to say, nothing remade.
    const auto identity = delegate->identity();
    report({wired});
    EXPECT_THAT(newLog(), IsEmpty());
    EXPECT_EQ(delegate->identity(), identity);
    EXPECT_EQ(deviceListeners(), std::vector<std::string>{"192.168.1.20:18443"});

    // A second interface, then none; the summary line comes first.
    report({wired, wireless}, "two links");
    EXPECT_THAT(newLog(), ElementsAre("Networks: two links", "Listening for devices on en0 192.168.1.20, wl0 10.0.0.7 at "
                                                             "https://" + host + ":18443/"));
    // The summary is the same as in the report before, so no Networks line is written, although
    // the targets changed.
    report({}, "two links");
    EXPECT_THAT(newLog(), ElementsAre("Not listening for devices"));
    EXPECT_THAT(deviceListeners(), IsEmpty());
}

TEST_F(DeviceOperations, AChangedMaskRemakesTheListener) {
    report({wired});
    // A connection counts as accepted when the transport gives back something other than null; the
    // peer's address decides.
    auto peer = [&](const std::string& address) {
        return transport.connect("192.168.1.20", 18443, {address, 50000}) != nullptr;
    };
    EXPECT_TRUE(peer("192.168.1.99"));
    EXPECT_FALSE(peer("192.168.2.99"));
    newLog();
    report({{"en0", "192.168.1.20", "255.255.0.0"}});
    EXPECT_TRUE(peer("192.168.2.99"));
    // Still a single entry: the listener with the old mask was replaced, not joined by a second
    // one.
    EXPECT_EQ(deviceListeners(), std::vector<std::string>{"192.168.1.20:18443"});
    // The same key before and after: no line about listening.
    EXPECT_THAT(newLog(), IsEmpty());
}

TEST_F(DeviceOperations, AFailedIdentityIsTriedAgainOnALaterReport) {
    keys.refuseNewKeys = true;
    newLog();
    report({wired});
    EXPECT_FALSE(delegate->identity());
    EXPECT_FALSE(delegate->identityPin());
    EXPECT_THAT(newLog(), ElementsAre("Certificate: no key could be made or read in the key store",
                                      "Networks: en0 ethernet 192.168.1.20 router x"));
    // Without an identity no device listener opens, even though a usable target was reported.
    EXPECT_THAT(deviceListeners(), IsEmpty());

    // Reports soon after do not try again.
    keys.refuseNewKeys = false;
    // Keys can be made again by now, so if there is still no identity after this minute, it is the
    // retry delay that holds it back.
    tick(1min);
    report({wired});
    EXPECT_FALSE(delegate->identity());
    EXPECT_THAT(newLog(), IsEmpty());

    // Some minutes on, it is tried again and succeeds.
    tick(AppDelegate::identityRetry);
    report({wired});
    ASSERT_TRUE(delegate->identity());
    const auto lines = newLog();
    // Two lines and not three, because the summary has not changed since the first report.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], StartsWith("Certificate: made for " + host));
    EXPECT_THAT(lines[1], StartsWith("Listening for devices on en0 192.168.1.20"));
}

TEST_F(DeviceOperations, ThePairingWindowShowsTheLinkWithPinAndTicket) {
    // Before an identity, the square holds only the address.
    delegate->startPairing();
    const std::string address = "https://" + host + ":18443/";
    ASSERT_TRUE(delegate->pairingWindow().shown());
    EXPECT_EQ(delegate->pairingWindow().shown()->address, address);
    EXPECT_EQ(delegate->pairingWindow().shown()->link, address);

    report({wired});
    delegate->startPairing();
    // This refers into the window's own state, and a successful redeem closes the window, so
    // everything read through it comes before the redeem calls below.
    const auto& shown = *delegate->pairingWindow().shown();
    EXPECT_EQ(shown.code.size(), 6u);
    EXPECT_EQ(shown.address, address);
    auto link = PairingLink::parse(shown.link);
    ASSERT_TRUE(link) << shown.link;
    EXPECT_EQ(link->host, host);
    EXPECT_EQ(link->port, 18443);
    EXPECT_EQ(link->pin, *delegate->identityPin());
    ASSERT_TRUE(link->ticket);
    // Pin and ticket stand after the #, in the fragment, which a browser does not send to the
    // server when it opens the address.
    EXPECT_EQ(shown.link, address + "#k=" + link->pin + "&t=" + *link->ticket);
    // The ticket pairs as the code does, once.
    EXPECT_TRUE(delegate->redeem(*link->ticket, "Phone"));
    EXPECT_FALSE(delegate->redeem(*link->ticket, "Phone"));
}

// This computer's browser shows the window: the code as the window shows it, its words, the
// square of the link, the time left and the devices line, until the pairing is over.
TEST_F(DeviceOperations, ThePairingWindowOnThisScreen) {
    report({wired});
    EXPECT_EQ(delegate->windowPage("pairing"), std::nullopt);
    delegate->startPairing();
    ASSERT_FALSE(workspace.opened.empty());
    EXPECT_EQ(workspace.opened.back(), "http://127.0.0.1:18442/pairing");
    const auto page = [&] { return json::parse(delegate->windowPage("pairing").value_or("{}")).value(); };
    auto shown = page();
    EXPECT_EQ(shown["code"], PairingWindow::codeLabel(code()));
    EXPECT_EQ(shown["instructions"], PairingWindow::instructions("https://" + host + ":18443/"));
    EXPECT_EQ(shown["secondsLeft"], 120);
    EXPECT_EQ(shown["devices"], "Devices: https://" + host + ":18443/");
    const auto square = makeQRCode(delegate->pairingWindow().shown()->link);
    ASSERT_TRUE(square);
    EXPECT_EQ(shown["qr"]["size"], square->size);
    EXPECT_EQ(shown["qr"]["modules"].get<std::string>().size(), static_cast<std::size_t>(square->size * square->size));
    tick(30s);
    EXPECT_EQ(page()["secondsLeft"], 90);
    ASSERT_TRUE(delegate->redeem(code(), "Phone"));
    EXPECT_EQ(delegate->windowPage("pairing"), std::nullopt);
    // Expired, it is over too.
    delegate->startPairing();
    tick(Pairing::codeLifetime);
    EXPECT_EQ(delegate->windowPage("pairing"), std::nullopt);
    EXPECT_EQ(delegate->windowPage("nothing"), std::nullopt);
}

TEST_F(DeviceOperations, FiveWrongCodesEndThePairing) {
    delegate->startPairing();
    // Kept from before the wrong tries, to show that even the right code is refused once five have
    // failed.
    const std::string right = code();
    // The window stays up until the next tick, so wrongCode can still read the code on each round.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(delegate->redeem(wrongCode(), "Phone"), std::nullopt);
    EXPECT_EQ(delegate->redeem(right, "Phone"), std::nullopt);
    EXPECT_THAT(delegate->pairing().devices(), IsEmpty());
    // The window goes at the next tick.
    EXPECT_TRUE(delegate->pairingWindow().shown());
    tick();
    EXPECT_FALSE(delegate->pairingWindow().shown());
    // Four wrong codes leave the fifth try to the right one.
    delegate->startPairing();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(delegate->redeem(wrongCode(), "Phone"), std::nullopt);
    EXPECT_TRUE(delegate->redeem(code(), "Phone"));
}

TEST_F(DeviceOperations, APairingIsSavedRecordedAndClosesTheWindow) {
    delegate->startPairing();
    auto token = delegate->redeem(code(), "Kitchen\u200b tablet\n");
    ASSERT_TRUE(token);
    ASSERT_EQ(delegate->pairing().devices().size(), 1u);
    const Device device = delegate->pairing().devices()[0];
    EXPECT_EQ(device.name, "Kitchen tablet");  // control and format characters gone
    // The token handed to the device is what finds its entry again later.
    EXPECT_EQ(delegate->pairing().device(*token), device);
    EXPECT_FALSE(delegate->pairingWindow().shown());
    EXPECT_THAT(actionLog(), Contains("Kitchen tablet (" + device.id + ")  pair  ok"));
    auto saved = DeviceFile::decode(TempHome::read(home.supportFolder() / "devices.json").value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, delegate->pairing().devices());
}

TEST_F(DeviceOperations, RefusedPairingsAreRecordedAtABoundedRate) {
    delegate->startPairing();
    for (int i = 0; i < 12; ++i) delegate->redeem("000000", "x");  // most find nothing pending
    auto refusals = [&] {
        int n = 0;
        for (const auto& line : actionLog())
            if (line.starts_with("unpaired  pair  refused")) ++n;
        return n;
    };
    // Twelve refusals came in within one window and only this many were written. The 7 reported as
    // left out further down put the limit at 5.
    EXPECT_EQ(refusals(), AppDelegate::refusalsPerWindow);
    tick(AppDelegate::refusalWindow);
    delegate->redeem("000000", "x");
    EXPECT_EQ(refusals(), AppDelegate::refusalsPerWindow + 1);
    // The first refusal of a new window carries the count of those skipped before it. The next one
    // has no such note, so the count starts afresh once it has been told.
    EXPECT_EQ(actionLog().back(), "unpaired  pair  refused (and 7 more before, not recorded)");
    delegate->redeem("000000", "x");
    EXPECT_EQ(actionLog().back(), "unpaired  pair  refused");
}

TEST_F(DeviceOperations, ARevocationThatCannotBeSavedKeepsTheDeviceOutAndIsRetried) {
    delegate->startPairing();
    auto token = delegate->redeem(code(), "Phone");
    ASSERT_TRUE(token);
    const Device device = delegate->pairing().devices()[0];
    // devices.json cannot be replaced while a folder stands in its place.
    const auto file = home.supportFolder() / "devices.json";
    fs::remove(file);
    // The child keeps the folder from being empty, so it cannot be removed the way an empty one
    // could.
    fs::create_directories(file / "blocker");
    newLog();

    delegate->revoke(device.id);
    // The revocation holds in memory at once, whether or not the file could be written, and the
    // action log records it as ok.
    EXPECT_EQ(delegate->pairing().device(*token), std::nullopt);
    EXPECT_THAT(actionLog(), Contains("this computer  revoke Phone (" + device.id + ")  ok"));
    auto lines = newLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("Paired devices could not be saved to " + file.string() + ": "));

    // Retried less and less often while it fails: a handful of lines in ten minutes.
    tick(10min);
    lines = newLog();
    // The bounds pin down the growing delay: a steady retry each minute would give about ten
    // lines, and giving up early would give fewer than three.
    EXPECT_GE(lines.size(), 3u);
    EXPECT_LE(lines.size(), 6u);
    EXPECT_EQ(delegate->pairing().device(*token), std::nullopt);

    fs::remove_all(file);
    // One wait of this length is enough for the outstanding retry to come due, now that the path
    // is free.
    tick(AppDelegate::lastDeviceSaveDelay);
    EXPECT_THAT(newLog(), ElementsAre("Paired devices saved to " + file.string()));
    // A file that cannot be decoded would compare unequal, so this asks for a valid file that
    // lists no devices.
    EXPECT_EQ(DeviceFile::decode(TempHome::read(file).value_or("")), std::vector<Device>{});
    // Nothing more to save.
    tick(AppDelegate::lastDeviceSaveDelay * 2);
    // A successful save ends the retries; otherwise further lines would appear within twice the
    // delay.
    EXPECT_THAT(newLog(), IsEmpty());

    // A device that is gone already: nothing happens, nothing is recorded.
    const auto before = actionLog();
    delegate->revoke(device.id);
    EXPECT_EQ(actionLog(), before);
}

TEST_F(DeviceOperations, TrustAndForgetAreRecorded) {
    delegate->trustNetwork();
    delegate->forgetNetworks();
    // The events show that the calls reached the network double, and the action log that they were
    // recorded as done on this computer.
    EXPECT_THAT(events, Contains("network.trust"));
    EXPECT_THAT(events, Contains("network.forget"));
    const auto log = actionLog();
    EXPECT_THAT(log, Contains("this computer  trust network  ok"));
    EXPECT_THAT(log, Contains("this computer  forget all networks  ok"));
}

}  // namespace
}  // namespace panelwick
