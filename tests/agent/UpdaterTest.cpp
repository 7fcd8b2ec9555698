/*
 * Checks the answers an updater gives when it has nothing to offer: no version, no reachable
 * downloads site, an update without a download. The callbacks write into locals that are read
 * straight after the call, so these answers must arrive before check() and install() return.
 */
#include <gtest/gtest.h>

#include "agent/Updater.hpp"
#include "support/FakeBundle.hpp"

namespace panelwick {
namespace {

TEST(Updater, ChecksAnswerWhyNothingWasFound) {
    test::FakeBundle bundle;
    Updater updater(bundle);
    std::vector<std::string> notes;
    updater.note = [&](const std::string& text) { notes.push_back(text); };
    std::optional<Updater::Outcome> got;
    updater.check([&](Updater::Outcome o) { got = o; });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Updater::Outcome{Updater::Outcome::Failed{
                        "This copy has no version number (it was not built as an app)."}}));
    // A missing version is told to the caller alone; the unreachable site below is also noted.
    EXPECT_TRUE(notes.empty());

    // Set after the updater was built, so the version has to be read from the bundle at each
    // check.
    bundle.versionText = "1.2.0";
    updater.check([&](Updater::Outcome o) { got = o; });
    EXPECT_EQ(*got, (Updater::Outcome{Updater::Outcome::Failed{
                        "The downloads site could not be reached. Check this Mac is online and try again."}}));
    EXPECT_EQ(notes, std::vector<std::string>{"Updates: the downloads site could not be reached"});

    std::optional<std::string> reason;
    // Just a version is given, with nothing to download, so install must answer with a reason.
    updater.install({.version = "1.3.0"}, [&](std::optional<std::string> r) { reason = r; });
    EXPECT_EQ(reason, "That update cannot be fetched.");
}

TEST(Updater, EnabledFollowsItsSetter) {
    test::FakeBundle bundle;
    Updater updater(bundle);
    updater.setEnabled(true);
    EXPECT_TRUE(updater.enabled());
    updater.setEnabled(false);
    EXPECT_FALSE(updater.enabled());
    EXPECT_EQ(updater.offer(), std::nullopt);
    EXPECT_FALSE(updater.busy());
}

}  // namespace
}  // namespace panelwick
