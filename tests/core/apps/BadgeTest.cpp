/*
 * Checks how a short badge text is read from printed output holding a "label"="..." pair, and how
 * a launcher entry's URI and count become an app id and a badge text. The calls share no state, so
 * rows may stand in any order. Both badge paths cut at eight characters and give nullopt for no
 * badge.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/apps/Badge.hpp"

namespace panelwick {
namespace {

TEST(Badge, ReadsTheFirstLabelCutToEightCharacters) {
    struct Case {
        const char* what;
        std::string output;
        std::optional<std::string> badge;
    };
    // The accents row has nine letters of three bytes each and keeps eight, 24 bytes. In the emoji
    // row the thumb and its skin tone are one character, the eighth, so only the x goes. The
    // literals are split after \x81 because a following e would be read as a further hex digit.
    const Case cases[] = {
        {"no badge", "\"StatusLabel\"=[ NULL ]\n", std::nullopt},
        {"empty output", "", std::nullopt},
        {"one digit", "\"StatusLabel\"={ \"label\"=\"3\" }\n", "3"},
        {"twelve characters", "\"StatusLabel\"={ \"label\"=\"abcdefghijkl\" }", "abcdefgh"},
        {"eight characters", "\"label\"=\"12345678\"", "12345678"},
        {"empty value", "\"StatusLabel\"={ \"label\"=\"\" }", std::nullopt},
        {"cut off", "\"StatusLabel\"={ \"label\"=\"12", std::nullopt},
        {"two labels", "\"label\"=\"1\" \"label\"=\"2\"", "1"},
        {"empty first label", "\"label\"=\"\" \"label\"=\"2\"", std::nullopt},
        {"spaced key", "\"label\" = \"1\"", std::nullopt},
        {"case matters", "\"Label\"=\"1\"", std::nullopt},
        {"text kept as it is", "\"label\"=\" \xE2\x80\xA2 \"", " \xE2\x80\xA2 "},
        // Cut by characters a reader sees, never inside one.
        {"accents", "\"label\"=\"e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81"
                    "e\xCC\x81" "e\xCC\x81\"",
         "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81"},
        {"emoji", "\"label\"=\"1234567\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx\"", "1234567\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"invalid bytes", "\"label\"=\"\xFF" "1\"", "\xEF\xBF\xBD" "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Badge::parse(c.output), c.badge) << c.what;
}

TEST(Badge, LauncherEntries) {
    const struct {
        std::string uri;
        std::optional<std::string> id;
    } ids[] = {
        {"application://org.gnome.Evolution.desktop", "org.gnome.Evolution"},
        {"application://thunderbird.desktop", "thunderbird"},
        {"application://.desktop", std::nullopt},
        {"application://mail", std::nullopt},
        {"file:///usr/share/applications/mail.desktop", std::nullopt},
        {"application://../mail.desktop", std::nullopt},
        {"application://a/b.desktop", std::nullopt},
        {"application://mail\n.desktop", std::nullopt},
        {"application://" + std::string(65, 'a') + ".desktop", std::nullopt},
        {"application://-x.desktop", std::nullopt},
        {"application://.hidden.desktop", std::nullopt},
    };
    for (const auto& row : ids) EXPECT_EQ(Badge::launcherEntryID(row.uri), row.id) << row.uri;

    // The flag decides whether there is a badge, not the count: 0 with true still shows "0".
    EXPECT_EQ(Badge::launcherEntryText(3, true), "3");
    EXPECT_EQ(Badge::launcherEntryText(0, true), "0");
    EXPECT_EQ(Badge::launcherEntryText(3, false), std::nullopt);
    // The count needs more than 32 bits; its twelve digits are cut to the first eight, not
    // rounded.
    EXPECT_EQ(Badge::launcherEntryText(123456789012, true), "12345678");
}

}  // namespace
}  // namespace panelwick
