#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/meeting/TeamsMeeting.hpp"

namespace panelwick {
namespace {

// Pins both the words and their order, so renaming or reordering a command fails here. Each word
// must also lead back to its own command.
TEST(MeetingCommands, WordsInDeclarationOrderAndBack) {
    std::vector<std::string> words;
    for (MeetingCommand c : MeetingCommands::allCases()) {
        words.emplace_back(MeetingCommands::rawValue(c));
        EXPECT_EQ(MeetingCommands::fromRaw(MeetingCommands::rawValue(c)), c);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"mute", "camera", "hand", "blur", "leave",
                                               "react_like", "react_love", "react_applause",
                                               "react_laugh", "react_wow"}));
}

TEST(MeetingCommands, FromRawIsExact) {
    // No trimming, case folding or change of separator takes place: only the underscore form with
    // no extra blank is a command.
    for (const char* w : {"", "Mute", "react-like", "reactLike", "mute "})
        EXPECT_EQ(MeetingCommands::fromRaw(w), std::nullopt) << w;
}

TEST(TeamsAPI, TokensAreLettersDigitsAndDashesUpTo128Bytes) {
    const struct {
        std::string token;
        bool valid;
    } cases[] = {
        {"", false},
        {"abc-DEF-123", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"a_b", false},
        {"a.b", false},
        {"a b", false},
        {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TeamsAPI::isValidToken(c.token), c.valid) << c.token;
}

TEST(TeamsAPI, AddressCarriesOnlyAValidToken) {
    const std::string tail = "&protocol-version=2.0.0&manufacturer=QVX&device=Panelwick&app=QVX-Panelwick&app-version=1.0";
    EXPECT_EQ(TeamsAPI::address(std::string("Tok-3n")), "ws://127.0.0.1:8124?token=Tok-3n" + tail);
    EXPECT_EQ(TeamsAPI::address(std::nullopt), "ws://127.0.0.1:8124?token=" + tail);
    // An invalid token is treated like a missing one. The parameter stays in the address with an
    // empty value, so the space never reaches the query.
    EXPECT_EQ(TeamsAPI::address(std::string("bad token")), "ws://127.0.0.1:8124?token=" + tail);
    EXPECT_EQ(TeamsAPI::address(std::string("x"), 9000), "ws://127.0.0.1:9000?token=x" + tail);
}

// Texts are compared byte for byte, so key order matters: action, parameters, requestId. The
// identifier is a JSON number, and parameters is present even when empty. Only reactions fill it,
// and they share one action and differ by type.
TEST(TeamsAPI, RequestsAreExactTexts) {
    const struct {
        MeetingCommand command;
        std::int64_t id;
        const char* text;
    } cases[] = {
        {MeetingCommand::mute, 1, R"({"action":"toggle-mute","parameters":{},"requestId":1})"},
        {MeetingCommand::camera, 2, R"({"action":"toggle-video","parameters":{},"requestId":2})"},
        {MeetingCommand::hand, 7, R"({"action":"toggle-hand","parameters":{},"requestId":7})"},
        {MeetingCommand::blur, 8, R"({"action":"toggle-background-blur","parameters":{},"requestId":8})"},
        {MeetingCommand::leave, 9, R"({"action":"leave-call","parameters":{},"requestId":9})"},
        {MeetingCommand::reactLike, 10, R"({"action":"send-reaction","parameters":{"type":"like"},"requestId":10})"},
        {MeetingCommand::reactLove, 11, R"({"action":"send-reaction","parameters":{"type":"love"},"requestId":11})"},
        {MeetingCommand::reactApplause, 3, R"({"action":"send-reaction","parameters":{"type":"applause"},"requestId":3})"},
        {MeetingCommand::reactLaugh, 4, R"({"action":"send-reaction","parameters":{"type":"laugh"},"requestId":4})"},
        {MeetingCommand::reactWow, 12, R"({"action":"send-reaction","parameters":{"type":"wow"},"requestId":12})"},
    };
    for (const auto& c : cases) EXPECT_EQ(TeamsAPI::request(c.command, c.id), c.text);
}

TEST(TeamsAPI, ButtonsAndShortcutsSplitTheCommands) {
    // Each command has exactly one fallback: the five reactions have a named button, the other
    // five a shortcut key. A new command without either, or with both, fails here.
    for (MeetingCommand c : MeetingCommands::allCases()) {
        const bool reaction = MeetingCommands::reaction(c).has_value();
        EXPECT_EQ(TeamsAPI::buttonIdentifier(c).has_value(), reaction);
        EXPECT_EQ(TeamsAPI::shortcutKey(c).has_value(), !reaction);
    }
    // Button names do not follow the command words: wow is "surprised-button" and love is
    // "heart-button".
    EXPECT_EQ(TeamsAPI::buttonIdentifier(MeetingCommand::reactWow), "surprised-button");
    EXPECT_EQ(TeamsAPI::buttonIdentifier(MeetingCommand::reactLove), "heart-button");
    std::string keys;
    for (MeetingCommand c : {MeetingCommand::mute, MeetingCommand::camera, MeetingCommand::hand, MeetingCommand::blur,
                             MeetingCommand::leave})
        keys += *TeamsAPI::shortcutKey(c);
    // One letter per command in the order of the list above: m mute, o camera, k hand, p blur, h
    // leave.
    EXPECT_EQ(keys, "mokph");
}

TEST(TeamsAPI, ParsesMessages) {
    using I = TeamsAPI::Incoming;
    const I other = TeamsAPI::Other{};
    // Wraps the expected view so that the table can name just the fields that are true; the rest
    // keep their defaults.
    const auto state = [](MeetingView v) { return I(TeamsAPI::StateUpdate{v}); };
    const struct {
        std::string text;
        I expected;
    } cases[] = {
        {R"({"tokenRefresh":"abc-1"})", TeamsAPI::TokenRefresh{"abc-1"}},
        {R"({"tokenRefresh":"abc-1","meetingUpdate":{"meetingState":{"isMuted":true}}})", TeamsAPI::TokenRefresh{"abc-1"}},
        {R"({"tokenRefresh":"a b","meetingUpdate":{"meetingState":{"isMuted":true}}})", other},
        {R"({"tokenRefresh":5})", other},
        {R"({"tokenRefresh":null,"meetingUpdate":{"meetingState":{}}})", state({.live = true})},
        {R"({"meetingUpdate":{"meetingState":{}}})", state({.live = true})},
        {R"({"meetingUpdate":{"meetingPermissions":{"canReact":true}}})", other},
        {R"({"meetingUpdate":null})", other},
        {R"({"meetingUpdate":{"meetingState":{"isMuted":"yes"}}})", other},
        {R"({"meetingUpdate":{"meetingState":{},"meetingPermissions":{"canReact":1}}})", other},
        {R"({"meetingUpdate":{"meetingState":[]}})", other},
        {R"({"meetingUpdate":{"meetingState":{"isMuted":true,"isVideoOn":true,"isHandRaised":true,"isInMeeting":true,)"
         R"("isRecordingOn":true,"isBackgroundBlurred":true,"extra":"x"},"meetingPermissions":{"canReact":true}}})",
         state({.live = true, .inMeeting = true, .muted = true, .camera = true, .hand = true, .blurred = true,
                .recording = true, .reactions = true})},
        {R"({"meetingUpdate":{"meetingState":{"isInMeeting":true,"isMuted":null}}})", state({.live = true, .inMeeting = true})},
        {"[]", other},
        {"not json", other},
        {"", other},
        {R"({"requestId":1,"response":"Success"})", other},
    };
    for (const auto& c : cases) EXPECT_EQ(TeamsAPI::parse(c.text), c.expected) << c.text;
}

TEST(TeamsAPI, MessagesOver8192BytesAreNotRead) {
    const std::string head = R"({"meetingUpdate":{"meetingState":{"isMuted":true}},"pad":")";
    // The two bytes subtracted are the closing quote and brace, which brings the text to exactly
    // 8192 bytes.
    std::string exact = head + std::string(8192 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 8192u);
    EXPECT_EQ(TeamsAPI::parse(exact), TeamsAPI::Incoming(TeamsAPI::StateUpdate{{.live = true, .muted = true}}));
    // One more padding byte and otherwise the same valid JSON, so only the length can be the
    // reason for Other.
    std::string over = head + std::string(8193 - head.size() - 2, 'x') + "\"}";
    EXPECT_EQ(TeamsAPI::parse(over), TeamsAPI::Incoming(TeamsAPI::Other{}));
}

TEST(TeamsAPI, LabelRules) {
    const struct {
        const char* label;
        std::optional<bool> muted, hand, camera;
    } cases[] = {
        {"Unmute (Ctrl+Shift+M)", true, std::nullopt, std::nullopt},
        {"Mute mic", false, std::nullopt, std::nullopt},
        {"UNMUTE", true, std::nullopt, std::nullopt},
        {"Raise hand", std::nullopt, false, std::nullopt},
        {"Lower your hand", std::nullopt, true, std::nullopt},
        {"Turn camera off", std::nullopt, std::nullopt, true},
        {"Stop video", std::nullopt, std::nullopt, true},
        {"Turn camera on", std::nullopt, std::nullopt, false},
        {"Start video", std::nullopt, std::nullopt, false},
        {"Camera offline", std::nullopt, std::nullopt, std::nullopt},
        {"Go online", std::nullopt, std::nullopt, std::nullopt},
        {"Camera: off\xe2\x80\xa6", std::nullopt, std::nullopt, true},
        {"Kamera on\xc3\xa9", std::nullopt, std::nullopt, std::nullopt},
        {"OFF", std::nullopt, std::nullopt, true},
        {" ", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TeamsAPI::muted(c.label), c.muted) << c.label;
        EXPECT_EQ(TeamsAPI::handUp(c.label), c.hand) << c.label;
        EXPECT_EQ(TeamsAPI::cameraOn(c.label), c.camera) << c.label;
    }
}

TEST(TeamsAPI, MeetingAppDesktopIDs) {
    // Web app windows are matched by browser prefix plus app ID, with an optional profile part
    // after a dash.
    for (const char* id : {"teams", "teams-insiders", "com.microsoft.Teams",
                           "msedge-cifhbcnohmdccbgoicgdjpfamggdegmo-Default",
                           "chrome-cifhbcnohmdccbgoicgdjpfamggdegmo-Profile_1", "chromium-cifhbcnohmdccbgoicgdjpfamggdegmo"})
        EXPECT_TRUE(TeamsAPI::isMeetingApp(id)) << id;
    // The near misses show that the app ID must end at a dash or at the end of the text, that the
    // browser prefix matters, and that case counts: "Teams" is refused although
    // "com.microsoft.Teams" is accepted.
    for (const char* id : {"", "teams-for-work", "msedge", "msedge-cifhbcnohmdccbgoicgdjpfamggdegmoX-Default",
                           "firefox-cifhbcnohmdccbgoicgdjpfamggdegmo", "org.gnome.Calendar", "Teams"})
        EXPECT_FALSE(TeamsAPI::isMeetingApp(id)) << id;
}

TEST(TeamsAPI, MeetingWindowsByTheirClassHint) {
    const struct {
        const char* windowClass;
        const char* instance;
        bool meeting;
    } cases[] = {
        {"teams", "teams", true},
        {"Teams", "", true},
        {"", "com.microsoft.teams", true},
        {"Chromium", "crx_cifhbcnohmdccbgoicgdjpfamggdegmo", true},
        {"Chromium", "chromium", false},
        {"Chromium", "crx_aaaabbbbccccddddeeeeffffgggghhhh", false},
        {"teams-for-linux", "teams-for-linux", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeamsAPI::isMeetingWindow(c.windowClass, c.instance), c.meeting) << c.windowClass << "/" << c.instance;
}

}  // namespace
}  // namespace panelwick
