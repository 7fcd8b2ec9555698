/*
 * Runs the document walk, the parser for the recently used list and the live search against real
 * files in a temporary home. The walk tests build a tree whose modification times lie on either
 * side of one cut-off, then compare the candidates with what should qualify. The parser test feeds
 * in XBEL text and looks the dates up by path. The live test pumps a manual scheduler while it
 * waits for results, first for the files already there and then for one added later.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "platform/recent/DocumentSearch.hpp"
#include "platform/linux/recent/DocumentWalk.hpp"
#include "support/ManualScheduler.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempHome;
using testing::UnorderedElementsAre;

// The fixture's fresh date lies 100 seconds after this cut-off and its stale date 100,000,000
// seconds before it.
const DocumentDate since{std::chrono::seconds(1'700'000'000)};

// Sets the times after writing, because the write itself stamps the file with the current time and
// would make a stale file look fresh. A failed ASSERT returns from this helper only: the test is
// marked failed, but its body runs on.
void file(const fs::path& path, std::int64_t mtime) {
    TempHome::write(path, "x");
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Drops the dates and keeps the order of the walk. Directory order is not fixed, so tests with
// several files compare the result unordered.
std::vector<std::string> paths(const std::vector<RecentCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.path);
    return out;
}

class DocumentWalkTest : public ::testing::Test {
protected:
    TempHome home;
    // Must stay below home, since members are initialised in the order of declaration. The folder
    // is not made here: a test writes files beneath it or puts a symlink in its place.
    fs::path root = home.root() / "home" / "OneDrive";
    std::int64_t fresh = 1'700'000'100, stale = 1'600'000'000;
};

TEST_F(DocumentWalkTest, FreshFilesBelowTheRootsOnly) {
    file(root / "Plan.docx", fresh);
    file(root / "Old.docx", stale);
    file(root / "Clients" / "2024" / "Offer.pdf", fresh);
    // Fresh on purpose, like the other files to be left out below, so that only its place can
    // exclude it and not its date.
    file(root / ".git" / "index.txt", fresh);
    file(root / ".hidden.txt", fresh);
    file(home.root() / "outside" / "Secret.txt", fresh);
    // Both links lead to a fresh file outside the root, so following either one would add a third
    // candidate.
    fs::create_symlink(home.root() / "outside", root / "linked-folder");
    fs::create_symlink(home.root() / "outside" / "Secret.txt", root / "linked.txt");
    ::mkfifo((root / "pipe.txt").c_str(), 0600);
    std::vector<std::string> folders;
    // The second root does not exist. It is passed over, and the walk still counts as complete.
    const auto walk = walkDocuments({root.string(), (home.root() / "missing").string()}, since, {}, 100,
                                    [&](const std::string& f) { folders.push_back(f); });
    EXPECT_TRUE(walk.complete);
    EXPECT_THAT(paths(walk.candidates), UnorderedElementsAre((root / "Plan.docx").string(),
                                                             (root / "Clients" / "2024" / "Offer.pdf").string()));
    // The callback hears of the root itself and of each folder entered below it, but not of .git
    // or the linked folder.
    EXPECT_THAT(folders, UnorderedElementsAre(root.string(), (root / "Clients").string(),
                                              (root / "Clients" / "2024").string()));
    const auto plan = std::find_if(walk.candidates.begin(), walk.candidates.end(),
                                   [](const auto& c) { return c.path.ends_with("Plan.docx"); });
    EXPECT_EQ(plan->changed, DocumentDate(std::chrono::seconds(fresh)));
    // The list of uses passed in was empty, so the candidate carries a change date and no use
    // date.
    EXPECT_EQ(plan->used, std::nullopt);
}

// Both files are stale by modification time, so only the use date from the list can bring one of
// them in.
TEST_F(DocumentWalkTest, UseDatesComeFromTheListAndTheRootKeepsItsName) {
    file(home.root() / "disk" / "Used.xlsx", stale);
    file(home.root() / "disk" / "Unused.xlsx", stale);
    fs::create_symlink(home.root() / "disk", root);  // the root itself may be a symlink
    const DocumentDate used{std::chrono::seconds(fresh)};
    // Either spelling of the path finds the date: through the root's link or without it.
    for (const auto& listed : {(root / "Used.xlsx").string(), (home.root() / "disk" / "Used.xlsx").string()}) {
        SCOPED_TRACE(listed);
        // The slash added to the root must not show up doubled in the candidate's path.
        const auto walk = walkDocuments({root.string() + "/"}, since, {{listed, used}}, 100);
        ASSERT_EQ(walk.candidates.size(), 1u);
        // Whichever spelling was listed, the path comes back through the root as the caller gave
        // it, with the old change date beside the newer use date.
        EXPECT_EQ(walk.candidates[0],
                  (RecentCandidate{(root / "Used.xlsx").string(), used, DocumentDate(std::chrono::seconds(stale))}));
    }
}

// Of seven fresh files a limit of 5 yields five and an incomplete walk, while a limit of 7 yields
// them all. The second walk checks the count alone.
TEST_F(DocumentWalkTest, TheLimitCutsTheWalkShort) {
    for (int i = 0; i < 7; ++i) file(root / ("f" + std::to_string(i) + ".txt"), fresh);
    auto walk = walkDocuments({root.string()}, since, {}, 5);
    EXPECT_EQ(walk.candidates.size(), 5u);
    EXPECT_FALSE(walk.complete);
    walk = walkDocuments({root.string()}, since, {}, 7);
    EXPECT_EQ(walk.candidates.size(), 7u);
}

TEST(RecentlyUsedList, LastUseByPath) {
    const std::string xbel = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/ann/OneDrive/Plan%20B.docx" added="2023-11-01T10:00:00.000000Z"
            modified="2023-11-14T22:13:30.500000Z" visited="2023-11-14T22:13:30.500000Z">
    <info><metadata owner="http://freedesktop.org"><mime:mime-type type="application/msword"/>
      <bookmark:applications><bookmark:application name="Writer" exec="&apos;writer %u&apos;"
        modified="2023-11-14T22:13:30Z" count="3"/></bookmark:applications></metadata></info>
  </bookmark>
  <bookmark href="file:///home/ann/OneDrive/Notes.md" added="2023-11-01T10:00:00Z" modified="2023-11-03T10:00:00Z">
  </bookmark>
  <bookmark href="https://example.org/page.pdf" added="2023-11-01T10:00:00Z" visited="2023-11-14T10:00:00Z"/>
  <bookmark href="file:///home/ann/Old.txt" added="1011-11-01T10:00:00Z" modified="1011-11-14T22:13:30Z"/>
  <bookmark href="file:///home/ann/Far.txt" added="2023-11-01T10:00:00Z" modified="9999-12-31T23:59:59Z"/>
</xbel>
)";
    // Dates the clock cannot hold are left out (they overflowed before).
    const auto used = parseRecentlyUsed(xbel);
    // Five bookmarks go in and two come out: the web page is no local file, and the years 1011 and
    // 9999 lie beyond a 64-bit nanosecond clock, which reaches about 292 years either side of its
    // epoch.
    ASSERT_EQ(used.size(), 2u);
    // The %20 is decoded to a space. The half second survives, so the date comes from the
    // bookmark's own attributes and not from the application entry, which has whole seconds.
    EXPECT_EQ(used.at("/home/ann/OneDrive/Plan B.docx"),
              DocumentDate(std::chrono::seconds(1'700'000'010) + std::chrono::milliseconds(500)));
    // Without a visited date the modified one counts, not the earlier added one.
    EXPECT_EQ(used.at("/home/ann/OneDrive/Notes.md"), DocumentDate(std::chrono::seconds(1'699'005'600)));
    // Empty, truncated or foreign text gives an empty map, and so does well-formed XML whose
    // bookmark has no href.
    for (const char* bad : {"", "<xbel", "not xml at all", "<xbel version=\"1.0\"><bookmark/></xbel>"})
        EXPECT_TRUE(parseRecentlyUsed(bad).empty()) << bad;
}

// The live search: the first look, then a change seen through the watches.
TEST(LinuxDocumentSearch, ReportsAtOnceThenAfterAChange) {
    TempHome home;
    const auto root = home.root() / "home" / "OneDrive";
    // The test writes no list here, so First.docx has to qualify by its modification date.
    const auto list = home.root() / "data" / "recently-used.xbel";
    file(root / "First.docx", 1'700'000'100);
    test::ManualScheduler main;
    auto search = makeLinuxDocumentSearch(main, list.string());
    std::vector<std::vector<RecentCandidate>> results;
    // The returned handle keeps the search running. The callback writes to results by reference,
    // so results is declared first and outlives the handle.
    auto running = search->start({.roots = {root.string()}, .since = since, .limit = 5000},
                                 [&](std::vector<RecentCandidate> r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(running);
    // Posted work runs only when the scheduler is pumped, so sleeping alone would never bring a
    // result. Pumps every 20 ms and gives up after 20 seconds.
    auto waitFor = [&](std::size_t n) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (results.size() < n && std::chrono::steady_clock::now() < end) {
            main.runPending();
            std::this_thread::sleep_for(20ms);
        }
        return results.size() >= n;
    };
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(paths(results[0]), std::vector<std::string>{(root / "First.docx").string()});
    // The folder Sub is new as well, so the search has to notice a folder made after it started
    // and the file inside it.
    file(root / "Sub" / "Second.pdf", 1'700'000'200);
    ASSERT_TRUE(waitFor(2));
    // A later report holds the whole set again, not just what was added.
    EXPECT_THAT(paths(results[1]), UnorderedElementsAre((root / "First.docx").string(),
                                                        (root / "Sub" / "Second.pdf").string()));
    // After it stops, nothing more arrives.
    running.reset();
    file(root / "Third.txt", 1'700'000'300);
    // Leaves time for a late notice of the change; the pump after it would then deliver anything
    // that had been posted.
    std::this_thread::sleep_for(100ms);
    main.runPending();
    EXPECT_EQ(results.size(), 2u);
}

}  // namespace
}  // namespace panelwick
