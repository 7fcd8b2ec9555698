/*
 * Checks how a device is paired by a one-time code or ticket, and how the device list is stored as
 * JSON. begin() draws the code and the ticket; redeem() accepts either one until the expiry or the
 * last allowed try, then spends both and returns a token whose hash goes into the device record,
 * by which device() finds it later. Time and randomness are passed in as arguments, so no test
 * waits, and bytes are scripted in the order in which they are drawn. That order is therefore part
 * of what the tests fix. DeviceFile can read a list strictly as a whole or entry by entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/Json.hpp"
#include "core/pairing/Pairing.hpp"
#include "support/ScriptedRandom.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using test::ScriptedRandom;
using test::SeededRandom;

// Two clocks are in play: expiry is counted on this one, while the wall time below only dates the
// new device.
const Pairing::Instant t0 = Pairing::Instant{} + 1000h;
// The odd nanoseconds make rounding visible: the stored date must end in .123 seconds.
const Pairing::WallTime wall = Pairing::WallTime{} + 1766136900s + 123456789ns;

// Scripts one begin(): the code's 32-bit draw, then 16 ticket bytes of `ticketByte`.
void scriptBegin(ScriptedRandom& random, std::uint32_t codeDraw, std::uint8_t ticketByte = 0xab) {
    random.addWord(codeDraw);
    // Sixteen bytes make a ticket of 32 hex digits; the default gives "ab" sixteen times.
    random.addRepeated(ticketByte, 16);
}

// Scripts one successful redeem: 32 token bytes, then 8 id bytes.
void scriptRedeem(ScriptedRandom& random, std::uint8_t tokenByte = 0xff, std::uint8_t idByte = 0x01) {
    random.addRepeated(tokenByte, 32);
    random.addRepeated(idByte, 8);
}

TEST(PairingBegin, CodeIsTheDrawZeroPaddedAndTheTicketTheNextSixteenBytes) {
    struct Case {
        std::vector<std::uint32_t> draws;  // 32-bit draws; all but the last are rejected
        const char* code;
    };
    // The code is the draw modulo 1000000. 2^32 is 4294967296, so 4294000000 is the largest usable
    // multiple of a million: 4293999999 still gives 999999, but draws from there up would make the
    // codes below 967296 slightly more likely and are drawn again.
    const Case cases[] = {
        {{0}, "000000"},
        {{42}, "000042"},
        {{999999}, "999999"},
        {{1000000}, "000000"},
        {{4293999999u}, "999999"},          // the largest accepted draw
        {{4294000000u, 42}, "000042"},      // the first biased draw is drawn again
        {{0xffffffffu, 0xfffffffeu, 7}, "000007"},
    };
    for (const Case& c : cases) {
        ScriptedRandom random;
        for (auto d : c.draws) random.addWord(d);
        // Bytes such as 0x00, 0x01 and 0x0f show that each byte keeps its leading zero in the
        // ticket's hex text.
        random.add({0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xfe, 0xff, 0xde, 0xad, 0xbe, 0xef, 0x12, 0x34, 0x56, 0x78});
        Pairing pairing;
        EXPECT_EQ(pairing.begin(t0, random), c.code);
        EXPECT_EQ(pairing.ticket(t0), "00010f107f80feffdeadbeef12345678") << c.code;
        // Nothing is left over, so begin() used up the rejected draws, the accepted one and the
        // sixteen ticket bytes.
        EXPECT_EQ(random.left(), 0u) << c.code;
    }
}

TEST(PairingBegin, CodesAreSpreadOverTheWholeRange) {
    // A fixed seed gives the same codes on each run, so the statistical limits below cannot fail
    // by chance.
    SeededRandom random(7);
    Pairing pairing;
    std::set<std::string> seen;
    int below = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string code = pairing.begin(t0, random);
        ASSERT_EQ(code.size(), 6u);
        ASSERT_TRUE(std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
        seen.insert(code);
        // All codes have six digits, so comparing them as text orders them like numbers.
        if (code < "500000") ++below;
    }
    // Among 2000 draws from a million codes about 2000 * 2000 / 2 / 1000000 = 2 repeats are
    // expected, so the limit leaves ample room.
    EXPECT_GT(seen.size(), 1990u);
    // The standard deviation is the root of 2000 / 4, about 22, so 150 is passed only by a real
    // skew.
    EXPECT_NEAR(below, 1000, 150);
}

TEST(PairingPending, TicketAndStateFollowTheExpiryInstant) {
    ScriptedRandom random;
    scriptBegin(random, 1);
    Pairing pairing;
    EXPECT_FALSE(pairing.isPairing(t0));
    EXPECT_EQ(pairing.ticket(t0), std::nullopt);
    pairing.begin(t0, random);
    EXPECT_TRUE(pairing.isPairing(t0 + 119s));
    EXPECT_TRUE(pairing.isPairing(t0 + 120s - 1ns));
    // The lifetime of 120 s excludes its end: one nanosecond earlier the pairing is still open.
    EXPECT_FALSE(pairing.isPairing(t0 + 120s));
    EXPECT_EQ(pairing.ticket(t0 + 120s), std::nullopt);
    // Asking at a late instant changes nothing: the ticket is still there for an earlier one. Only
    // a redeem after the expiry drops the pairing.
    EXPECT_EQ(pairing.ticket(t0 + 1s), "abababababababababababababababab");
    pairing.cancel();
    EXPECT_FALSE(pairing.isPairing(t0));
}

TEST(PairingRedeem, RightCodeOrTicketMakesADevice) {
    for (const bool byTicket : {false, true}) {
        ScriptedRandom random;
        scriptBegin(random, 42, 0xab);
        // The 256 one-bits of the token bytes split into 42 groups of six, each written as an
        // underscore, and four left-over bits. Padded with two zeros these are 60, written as 8,
        // which gives 43 characters.
        scriptRedeem(random, 0xff, 0x9c);
        Pairing pairing;
        const std::string code = pairing.begin(t0, random);
        // Taking the value straight out of the optional is valid because the pairing was begun at
        // this same instant.
        const std::string text = byTicket ? *pairing.ticket(t0) : code;
        const auto redeemed = pairing.redeem(text, "  Kitchen iPad\n", t0 + 10s, wall, random);
        ASSERT_TRUE(redeemed) << byTicket;
        // 32 bytes of 0xff in URL-safe Base64 without padding.
        EXPECT_EQ(redeemed->token, std::string(42, '_') + "8");
        EXPECT_EQ(redeemed->device.id, "9c9c9c9c9c9c9c9c");
        EXPECT_EQ(redeemed->device.name, "Kitchen iPad");
        EXPECT_EQ(redeemed->device.tokenHash, Pairing::hash(redeemed->token));
        EXPECT_EQ(redeemed->device.paired.time_since_epoch(), 1766136900123ms);
        EXPECT_EQ(pairing.devices(), std::vector<Device>{redeemed->device});
        EXPECT_EQ(pairing.device(redeemed->token), redeemed->device);
        // Used once: the code and the ticket are both spent.
        EXPECT_FALSE(pairing.isPairing(t0 + 10s));
        // Whichever of the two was used, both are refused afterwards, so one begin() yields at
        // most one device.
        EXPECT_FALSE(pairing.redeem(code, "again", t0 + 11s, wall, random));
        EXPECT_FALSE(pairing.redeem("abababababababababababababababab", "again", t0 + 11s, wall, random));
        EXPECT_EQ(pairing.devices().size(), 1u);
        EXPECT_EQ(random.left(), 0u);
    }
}

TEST(PairingRedeem, TokenBytesComeBeforeIdBytes) {
    ScriptedRandom random;
    scriptBegin(random, 5);
    // All 32 bytes differ, so a change in the order or the number of draws would alter the token
    // or the id.
    for (int i = 0; i < 32; ++i) random.add({static_cast<std::uint8_t>(i)});
    random.add({0xde, 0xad, 0xbe, 0xef, 0x00, 0x11, 0x22, 0x33});
    Pairing pairing;
    pairing.begin(t0, random);
    // The draw was 5, but the code must be given with its leading zeros. The empty name falls back
    // to "Device".
    const auto redeemed = pairing.redeem("000005", "", t0, wall, random);
    ASSERT_TRUE(redeemed);
    EXPECT_EQ(redeemed->token, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    EXPECT_EQ(redeemed->device.id, "deadbeef00112233");
    EXPECT_EQ(redeemed->device.name, "Device");
}

TEST(PairingRedeem, RefusalsAndTries) {
    struct Case {
        const char* what;
        int wrongTries;
        std::chrono::nanoseconds at;  // after begin, of the final try with the right code
        bool succeeds;
    };
    // The fifth wrong try ends the pairing, so four leave just one chance for the right code. The
    // sixth finds nothing pending and is refused as well.
    const Case cases[] = {
        {"right away", 0, 0s, true},
        {"just before expiry", 0, 120s - 1ns, true},
        {"at the expiry instant", 0, 120s, false},
        {"long after expiry", 0, 1h, false},
        {"after four wrong tries", 4, 30s, true},
        {"after five wrong tries", 5, 30s, false},
        {"after six wrong tries", 6, 30s, false},
    };
    for (const Case& c : cases) {
        ScriptedRandom random;
        scriptBegin(random, 123456);
        // Bytes are scripted only where a device should result. The final check that none are left
        // shows that a success consumed them all.
        if (c.succeeds) scriptRedeem(random);
        Pairing pairing;
        pairing.begin(t0, random);
        for (int i = 0; i < c.wrongTries; ++i) {
            EXPECT_FALSE(pairing.redeem("654321", "x", t0 + 1s, wall, random)) << c.what;
            // After wrong try i + 1 the pairing is open only while tries remain: still open after
            // the fourth, gone after the fifth.
            EXPECT_EQ(pairing.isPairing(t0 + 1s), i + 1 < Pairing::maxAttempts) << c.what << " try " << i + 1;
        }
        EXPECT_EQ(pairing.redeem("123456", "x", t0 + c.at, wall, random).has_value(), c.succeeds) << c.what;
        EXPECT_EQ(pairing.devices().size(), c.succeeds ? 1u : 0u) << c.what;
        EXPECT_EQ(random.left(), 0u) << c.what;
    }
}

TEST(PairingRedeem, ExpiredPairingIsDroppedByTheRefusal) {
    ScriptedRandom random;
    scriptBegin(random, 1);
    Pairing pairing;
    pairing.begin(t0, random);
    EXPECT_FALSE(pairing.redeem("000001", "x", t0 + 120s, wall, random));
    // Dropped: a clock read from before the expiry does not revive it.
    EXPECT_FALSE(pairing.isPairing(t0));
    EXPECT_FALSE(pairing.redeem("000001", "x", t0, wall, random));
}

TEST(PairingRedeem, NothingPendingRefusesWithoutDrawing) {
    ScriptedRandom random;
    Pairing pairing;
    // With nothing pending, neither an all-zero code nor an empty text may match some default
    // state.
    EXPECT_FALSE(pairing.redeem("000000", "x", t0, wall, random));
    EXPECT_FALSE(pairing.redeem("", "x", t0, wall, random));
    EXPECT_EQ(random.used(), 0u);
}

TEST(PairingRedeem, WrongFormsAreWrongTries) {
    // The text is compared as it stands: blanks are not trimmed, an upper-case or shortened ticket
    // fails, and so does the code joined to the ticket.
    const char* wrong[] = {"", "12345", "1234567", " 123456", "123456 ", "ABABABABABABABABABABABABABABABAB",
                           "abababababababababababababababa", "123456abababababababababababababababab"};
    for (const char* text : wrong) {
        // Each text gets its own pairing, because a shared one would be gone after five wrong
        // tries and the later rows would prove nothing.
        ScriptedRandom random;
        scriptBegin(random, 123456, 0xab);
        Pairing pairing;
        pairing.begin(t0, random);
        EXPECT_FALSE(pairing.redeem(text, "x", t0, wall, random)) << text;
        EXPECT_TRUE(pairing.isPairing(t0)) << text;
    }
}

TEST(PairingRedeem, ANewBeginReplacesTheOldPairingWithFullTries) {
    ScriptedRandom random;
    scriptBegin(random, 111111, 0x11);
    scriptBegin(random, 222222, 0x22);
    scriptRedeem(random);
    Pairing pairing;
    pairing.begin(t0, random);
    // Four wrong tries leave one on the first pairing. If the count carried over, the next wrong
    // try after the new begin() would end it.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(pairing.redeem("999999", "x", t0, wall, random));
    // The new pairing runs until 100 s + 120 s = 220 s after t0. The last redeem at 219 s would be
    // far too late for the old one, which ended at 120 s.
    pairing.begin(t0 + 100s, random);
    EXPECT_FALSE(pairing.redeem("111111", "x", t0 + 101s, wall, random));
    // This is the old ticket: sixteen bytes of 0x11 written as 32 ones.
    EXPECT_FALSE(pairing.redeem(std::string(16, '1') + std::string(16, '1'), "x", t0 + 101s, wall, random));
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(pairing.redeem("999999", "x", t0 + 101s, wall, random));
    // Four wrong tries so far on the new pairing, and its own, later expiry.
    EXPECT_TRUE(pairing.redeem("222222", "x", t0 + 219s, wall, random));
}

TEST(PairingDevice, TokenLengthBoundsAndLookup) {
    // Tokens of 20 to 128 characters are looked up. The devices below hold matching hashes for 19
    // and 129 characters too, so those two are refused for their length and not because they are
    // unknown.
    const std::string t19(19, 'a'), t20(20, 'b'), t128(128, 'c'), t129(129, 'd');
    std::vector<Device> devices;
    for (const auto* t : {&t19, &t20, &t128, &t129}) {
        devices.push_back({.id = std::string(16, (*t)[0]), .name = "n", .tokenHash = Pairing::hash(*t), .paired = {}});
    }
    const Pairing pairing(devices);
    EXPECT_EQ(pairing.device(t19), std::nullopt);
    EXPECT_EQ(pairing.device(t20), devices[1]);
    EXPECT_EQ(pairing.device(t128), devices[2]);
    EXPECT_EQ(pairing.device(t129), std::nullopt);
    // This one has an allowed length but no device with its hash.
    EXPECT_EQ(pairing.device(std::string(43, 'z')), std::nullopt);
    EXPECT_EQ(pairing.device(""), std::nullopt);
    EXPECT_EQ(Pairing().device(t20), std::nullopt);
    // The first of two devices with the same hash.
    devices.push_back({.id = "second", .name = "n", .tokenHash = Pairing::hash(t20), .paired = {}});
    // When two devices share a hash, the one earlier in the list is returned.
    EXPECT_EQ(Pairing(devices).device(t20)->id, devices[1].id);
}

TEST(PairingRevoke, RemovesEveryDeviceWithTheId) {
    const auto device = [](std::string id) { return Device{.id = std::move(id), .name = "n", .tokenHash = "h", .paired = {}}; };
    struct Case {
        std::vector<std::string> ids;
        const char* revoke;
        bool removed;
        std::vector<std::string> left;
    };
    // All records with the id go and the others keep their order, so "a" leaves only "b" from a,
    // b, a. The result tells whether something was removed, and the id is matched with regard to
    // case.
    const Case cases[] = {
        {{}, "a", false, {}},
        {{"a", "b"}, "c", false, {"a", "b"}},
        {{"a", "b", "c"}, "b", true, {"a", "c"}},
        {{"a", "b", "a"}, "a", true, {"b"}},
        {{"a"}, "A", false, {"a"}},
    };
    for (const Case& c : cases) {
        std::vector<Device> devices;
        for (const auto& id : c.ids) devices.push_back(device(id));
        Pairing pairing(devices);
        EXPECT_EQ(pairing.revoke(c.revoke), c.removed) << c.revoke;
        std::vector<std::string> left;
        for (const auto& d : pairing.devices()) left.push_back(d.id);
        EXPECT_EQ(left, c.left) << c.revoke;
    }
}

TEST(PairingForms, IsTicket) {
    // The last text has the right length, 16 + 1 + 15 = 32, so only the NUL can be the reason for
    // refusal. The literal is split there because \0 followed by 12 would be read as one octal
    // escape.
    const std::pair<std::string, bool> cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {std::string(32, '0'), true},
        {std::string(31, 'a'), false},
        {std::string(33, 'a'), false},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde ", false},
        {"", false},
        {std::string("0123456789abcdef\0" "123456789abcdef", 32), false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(Pairing::isTicket(text), ok) << text;
}

TEST(PairingForms, ConstantTimeEqual) {
    // The bytes are compared over the full length: a NUL does not end the text, and two spellings
    // of the same accented letter stay different.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"", "", true},
        {"a", "a", true},
        {"123456", "123456", true},
        {"123456", "123457", false},
        {"023456", "123456", false},
        {"12345", "123456", false},
        {"", "a", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), "a", false},
        {"\xc3\xa9", "\xc3\xa9", true},
        {"\xc3\xa9", "e\xcc\x81", false},  // same letter, other bytes
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(Pairing::constantTimeEqual(a, b), equal) << a << " / " << b;
        // The swapped call makes sure that the result does not depend on which of the two texts is
        // shorter.
        EXPECT_EQ(Pairing::constantTimeEqual(b, a), equal) << b << " / " << a;
    }
}

TEST(PairingForms, CleanName) {
    const std::string letters45 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";
    // Control characters are removed, not replaced by a space, so "Bob's" and "phone" run
    // together. The zero-width joiner stays because it holds combined emoji together, while the
    // zero-width space goes. A name with nothing left becomes "Device".
    const std::pair<std::string, std::string> cases[] = {
        {"Kitchen iPad", "Kitchen iPad"},
        {"", "Device"},
        {"     ", "Device"},
        {"\x01\x02\x1f\x7f", "Device"},
        {"\t \n", "Device"},
        {letters45, letters45.substr(0, 40)},
        {"a\tb", "ab"},
        {"Bob's\nphone", "Bob'sphone"},
        {"a\x7f" "b", "ab"},
        {"\xe3\x80\x80 Ann \xc2\xa0", "Ann"},                  // ideographic space and no-break space trimmed
        {"Ann  Lee", "Ann  Lee"},                               // inner spaces stay
        {"\xc2\x85" "x\xc2\x9f", "x"},                          // C1 controls
        {"\xe2\x80\xae" "evil\xe2\x80\xac", "evil"},            // bidi override and pop
        {"a\xe2\x81\xa6" "b\xe2\x81\xa9", "ab"},                // bidi isolates
        {"\xef\xbb\xbf" "x\xe2\x80\x8b" "y", "xy"},             // byte order mark, zero-width space
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},  // joiner kept
        {"\xe2\x80\xa8" "x\xe2\x80\xa9", "\xe2\x80\xa8" "x\xe2\x80\xa9"},  // line/paragraph separators stay
        {"x\xff" "y", "x\xef\xbf\xbdy"},                        // invalid UTF-8 repaired
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Pairing::cleanName(in), out) << in;
}

TEST(PairingForms, CleanNameCountsScalarsAfterRemovalThenTrims) {
    // Removed characters do not count toward the 40.
    std::string interleaved;
    // Of the 80 characters, 40 are removed line feeds; the 40 letters left fill the limit, so
    // "tail" is cut off.
    for (int i = 0; i < 40; ++i) interleaved += "x\n";
    EXPECT_EQ(Pairing::cleanName(interleaved + "tail"), std::string(40, 'x'));
    // A letter with a combining mark is two scalars.
    std::string accented;
    // 21 pairs are 42 scalars, and the first 40 of them are 20 whole pairs.
    for (int i = 0; i < 21; ++i) accented += "e\xcc\x81";
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "e\xcc\x81";
    EXPECT_EQ(Pairing::cleanName(accented), twenty);
    // Cut first, trimmed after: a space at position 40 goes.
    EXPECT_EQ(Pairing::cleanName(std::string(39, 'y') + " z"), std::string(39, 'y'));
    // The cut keeps 40 of the 50 spaces, and trimming leaves nothing. Trimming before the cut
    // would have given "z".
    EXPECT_EQ(Pairing::cleanName(std::string(50, ' ') + "z"), "Device");
}

TEST(PairingForms, HashIsLowerHexSHA256) {
    // These are the well-known SHA-256 test values, so the hash is checked against the standard
    // and not only against itself. An empty text has a hash as well.
    EXPECT_EQ(Pairing::hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Pairing::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// devices.json

std::vector<Device> sampleDevices() {
    // The samples carry what is easily lost in writing: quotes, slashes, a four-byte character, an
    // empty hash, the epoch itself and a date 1.5 s before it.
    return {
        {.id = "0123456789abcdef", .name = "Kitchen \"iPad\" / \\ \xc3\xa9\xf0\x9f\x8d\xb3",
         .tokenHash = std::string(64, 'a'), .paired = Device::Date(1766136900123ms)},
        {.id = "fedcba9876543210", .name = "Device", .tokenHash = std::string(64, 'b'), .paired = Device::Date(0ms)},
        {.id = "x", .name = "old", .tokenHash = "", .paired = Device::Date(-1500ms)},
    };
}

TEST(DeviceFile, RoundTrip) {
    for (const auto& devices : {std::vector<Device>{}, sampleDevices()}) {
        const std::string bytes = DeviceFile::encode(devices);
        std::string error;
        const auto decoded = DeviceFile::decode(bytes, &error);
        ASSERT_TRUE(decoded) << error << "\n" << bytes;
        EXPECT_EQ(*decoded, devices);
    }
}

TEST(DeviceFile, WrittenFormReadsBackWithAStandardReader) {
    // A separate reader is used here because an error made alike in encode() and decode() would
    // pass the round trip unseen.
    EXPECT_EQ(nlohmann::json::parse(DeviceFile::encode({})), nlohmann::json::array());

    const std::string bytes = DeviceFile::encode(sampleDevices());
    const auto doc = nlohmann::json::parse(bytes);
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc[0]["name"], "Kitchen \"iPad\" / \\ \xc3\xa9\xf0\x9f\x8d\xb3");
    // Dates are stored as seconds with a fraction: 1766136900123 ms becomes 1766136900.123, and
    // -1500 ms becomes -1.5.
    EXPECT_DOUBLE_EQ(doc[0]["paired"].get<double>(), 1766136900.123);
    EXPECT_DOUBLE_EQ(doc[2]["paired"].get<double>(), -1.5);
    // Keys in the record's order, one member per line.
    const auto at = [&](const char* key) { return bytes.find(std::string("\"") + key + "\":"); };
    // The places are looked up in the raw bytes because the parsed object sorts its keys and would
    // hide the written order. find() gives the first hit, so the first record is measured.
    EXPECT_LT(at("id"), at("name"));
    EXPECT_LT(at("name"), at("tokenHash"));
    EXPECT_LT(at("tokenHash"), at("paired"));
    EXPECT_NE(bytes.find("\n    \"name\": "), std::string::npos);
}

TEST(DeviceFile, EntriesAreReadEachOnItsOwn) {
    // One bad entry does not cost the others here: of six, the first and the last are kept. The
    // messages count from 1 in array order, so "text" is device 2.
    const auto entries = DeviceFile::decodeEntries(R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": 1},
        "text", {"id": "j", "name": 5, "tokenHash": "g", "paired": 2}, {"id": "k", "name": "m", "tokenHash": "g"},
        {"id": "l", "name": "o", "tokenHash": "f", "paired": 1e300}, {"id": "z", "name": "y", "tokenHash": "x", "paired": 3}])");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->devices.size(), 2u);
    EXPECT_EQ(entries->devices[0].id, "i");
    EXPECT_EQ(entries->devices[1].id, "z");
    EXPECT_EQ(entries->unreadable,
              (std::vector<std::string>{"device 2 is not an object",
                                        "device 3 lacks a text \"id\", \"name\" or \"tokenHash\"",
                                        "device 4 lacks a usable \"paired\" date",
                                        "device 5 lacks a usable \"paired\" date"}));
    std::string error;
    // The whole call fails only when the outer array cannot be read, and then one error text says
    // why.
    EXPECT_FALSE(DeviceFile::decodeEntries("{}", &error));
    EXPECT_EQ(error, "not a JSON array");
    EXPECT_FALSE(DeviceFile::decodeEntries("[", &error));
    EXPECT_EQ(error, "not valid JSON");
}

TEST(DeviceFile, ReadsWhatOtherWritersWrite) {
    // Members may come in any order, unknown ones are ignored, and a date may be a whole number.
    // Digits beyond the millisecond are dropped, so .1234567 becomes 123 ms.
    const auto decoded = DeviceFile::decode(R"([{"paired": 1766136900.1234567, "tokenHash": "h", "extra": [1, {"a": null}],
        "name": "n", "id": "i"}, {"id": "j", "name": "m", "tokenHash": "g", "paired": 1766136900}])");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0], (Device{.id = "i", .name = "n", .tokenHash = "h", .paired = Device::Date(1766136900123ms)}));
    EXPECT_EQ((*decoded)[1].paired, Device::Date(1766136900000ms));
}

TEST(DeviceFile, MalformedIsTellableFromEmpty) {
    const auto empty = DeviceFile::decode("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(DeviceFile::decode(" [ ]\n"));

    const std::string good = R"({"id": "i", "name": "n", "tokenHash": "h", "paired": 1})";
    // Unlike decodeEntries(), decode() refuses the whole list for a single bad entry, so it does
    // not return a shortened list as if it were complete. A date must be a number, not a text or
    // true, and within range: 1e300 and -1e12 seconds are both refused.
    const std::string malformed[] = {
        "",
        "   ",
        "null",
        "{}",
        R"({"id": "i", "name": "n", "tokenHash": "h", "paired": 1})",
        "[1]",
        "[[]]",
        "[null]",
        "[" + good + ",]",
        "[" + good,
        "[" + good + "] x",
        "[" + good + R"(, {"id": "i", "name": "n", "tokenHash": "h"}])",
        R"([{"name": "n", "tokenHash": "h", "paired": 1}])",
        R"([{"id": "i", "tokenHash": "h", "paired": 1}])",
        R"([{"id": "i", "name": "n", "paired": 1}])",
        R"([{"id": 1, "name": "n", "tokenHash": "h", "paired": 1}])",
        R"([{"id": "i", "name": null, "tokenHash": "h", "paired": 1}])",
        R"([{"id": "i", "name": "n", "tokenHash": ["h"], "paired": 1}])",
        R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": "1"}])",
        R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": null}])",
        R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": true}])",
        R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": 1e300}])",
        R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": -1e12}])",
        R"([{"id": "i", "name": "n", "tokenHash": "h", "paired": 99999999999999999999999}])",
        "[{\"id\": \"\xff\", \"name\": \"n\", \"tokenHash\": \"h\", \"paired\": 1}]",
    };
    for (const std::string& bytes : malformed) {
        std::string error;
        EXPECT_EQ(DeviceFile::decode(bytes, &error), std::nullopt) << bytes;
        // Each refusal must also give a reason, so a caller has something to report.
        EXPECT_FALSE(error.empty()) << bytes;
    }
}

}  // namespace
}  // namespace panelwick
