/*
 * Checks how candidate paths with dates become the list of recent documents. RecentFiles::pick is
 * given candidates, root folders, a limit and the current time; it filters by path and date, keeps
 * one entry per path, sorts and then cuts. Because the time is an argument, the tests use a fixed
 * instant and expect exact seconds. The ids that name a file, and the view that omits its path,
 * are tested on their own first.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "core/recent/RecentFiles.hpp"

namespace panelwick {

// The literal digests fix the algorithm and the length, so a change to either shows up here. The
// last check ties the two functions together: an id that was made must also pass validation.
TEST(RecentFiles, IdIsTheShortDigestOfThePath) {
    EXPECT_EQ(RecentFiles::id("/Users/ann/OneDrive/Plan.docx"), "fd9e44fd57d8954b");
    EXPECT_EQ(RecentFiles::id(""), "e3b0c44298fc1c14");
    EXPECT_TRUE(RecentFiles::isValidID(RecentFiles::id("/any/path")));
}

// Refused rows of exactly 16 bytes, such as the one with "g" or the one with an accented letter,
// prove that the bytes themselves are checked and not only the length. The row with a NUL passes
// its size explicitly; without it the view would end at the NUL, hold 15 bytes and test the length
// rule instead.
TEST(RecentFiles, ValidIdIsSixteenLowerCaseHexBytes) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"0123456789abcdef", true},
        {"ffffffffffffffff", true},
        {"0123456789ABCDEF", false},   // upper case refused
        {"0123456789abcde", false},    // 15
        {"0123456789abcdef0", false},  // 17
        {"0123456789abcdeg", false},
        {"0123456789abcde ", false},
        {"", false},
        {std::string_view("0123456789abcde\0", 16), false},
        {"0123456789abcd\xc3\xa9", false},  // 16 bytes, one of them a letter with an accent
    };
    for (const auto& c : cases) EXPECT_EQ(RecentFiles::isValidID(c.text), c.valid) << c.text;
}

TEST(RecentFile, ViewLeavesOutThePath) {
    RecentFile file{.id = "fd9e44fd57d8954b",
                    .path = "/Users/ann/OneDrive/Plan.docx",
                    .name = "Plan",
                    .folder = "OneDrive",
                    .kind = "docx",
                    .used = 1700000000,
                    .app = "com.microsoft.Word"};
    EXPECT_EQ(file.view(), (RecentView{.id = "fd9e44fd57d8954b",
                                       .name = "Plan",
                                       .folder = "OneDrive",
                                       .kind = "docx",
                                       .used = 1700000000,
                                       .app = "com.microsoft.Word"}));
}

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const DocumentDate now{seconds(1'700'000'000)};
// One root is the beginning of the other's name on purpose. A match that ignored the border
// between path components would assign files of the second root to the first.
const std::vector<std::string> roots{"/home/ann/OneDrive", "/home/ann/OneDrive - Firm"};

// Leaves the first date, the one for use, empty, so the date of change alone decides the age.
RecentCandidate changedAgo(std::string path, seconds ago) { return {std::move(path), std::nullopt, now - ago}; }

// Joins name and kind again, which makes order easy to compare. Kinds are stored in lower case, so
// the result may differ from the file name on disk.
std::vector<std::string> names(const std::vector<RecentFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name + "." + f.kind);
    return out;
}

// Each path goes through pick alone, a minute old and with room for 30, so neither date nor limit
// can be why it is dropped. Two dots inside a name are fine, as in a..b.pdf, whereas a component
// that is only ".." is refused. The extension is matched without regard to case.
TEST(RecentFilesPick, WhichPathsAreDocuments) {
    const struct {
        std::string path;
        bool selected;
    } table[] = {
        {"/home/ann/OneDrive/Plan.docx", true},
        {"/home/ann/OneDrive - Firm/Clients/2024/Offer.PDF", true},
        {"/home/ann/OneDrive/a..b.pdf", true},
        {"/home/ann/OneDrive/", false},                  // the root itself
        {"/home/ann/OneDrive//Plan.docx", false},        // an empty component
        {"/home/ann/OneDrive/Notes/", false},            // ends in "/"
        {"/home/ann/OneDrive/.git/Plan.docx", false},    // inside a hidden folder
        {"/home/ann/OneDrive/.Plan.docx", false},        // a hidden file
        {"/home/ann/OneDrive/~$Plan.docx", false},       // an office lock file
        {"/home/ann/OneDrive/x/../Plan.docx", false},
        {"/home/ann/OneDrive/Pl\nan.docx", false},
        {"/home/ann/OneDrive/README", false},            // no extension
        {"/home/ann/OneDrive/photo.heic", false},        // not a document kind
        {"/home/ann/OneDrive/backup.tar.gz", false},
        {"/home/ann/OneDriveX/Plan.docx", false},        // a root's name as a prefix only
        {"/home/ann/Documents/Plan.docx", false},        // under no root
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RecentFiles::pick({changedAgo(c.path, seconds(60))}, roots, 30, now).size(), c.selected ? 1u : 0u);
    }
}

TEST(RecentFilesPick, NameFolderKindAndId) {
    const auto files = RecentFiles::pick({changedAgo("/home/ann/OneDrive - Firm/Clients/2024/a..b.JPG", seconds(5)),
                                          changedAgo("/home/ann/OneDrive - Firm/Top.md", seconds(9))},
                                         roots, 30, now);
    ASSERT_EQ(files.size(), 2u);
    // The folder is the direct parent, not the path below the root, and the kind is the
    // lower-cased text after the last dot. No app is named in the expected value, so pick must
    // leave that field at its default.
    EXPECT_EQ(files[0], (RecentFile{.id = RecentFiles::id("/home/ann/OneDrive - Firm/Clients/2024/a..b.JPG"),
                                    .path = "/home/ann/OneDrive - Firm/Clients/2024/a..b.JPG",
                                    .name = "a..b",
                                    .folder = "2024",
                                    .kind = "jpg",
                                    .used = 1'700'000'000 - 5}));
    EXPECT_EQ(files[1].folder, "OneDrive - Firm");  // directly in the root: the root's own name
    // Two dots in a row before the extension: the name keeps the first.
    const auto dots = RecentFiles::pick({changedAgo("/home/ann/OneDrive/a..pdf", seconds(1))}, roots, 30, now);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].name, "a.");
    EXPECT_EQ(dots[0].kind, "pdf");
}

TEST(RecentFilesPick, RootsAreCleanedAndTriedInOrder) {
    // Gives 1 or 0 for the same good file, so only the root list varies. A trailing slash on a
    // root is tolerated, while "/", an empty text and a relative path match nothing.
    const auto one = [](std::vector<std::string> r) {
        return RecentFiles::pick({changedAgo("/home/ann/OneDrive/Plan.docx", seconds(1))}, r, 30, now).size();
    };
    EXPECT_EQ(one({"/home/ann/OneDrive/"}), 1u);
    EXPECT_EQ(one({"/"}), 0u);
    EXPECT_EQ(one({""}), 0u);
    EXPECT_EQ(one({"home/ann/OneDrive"}), 0u);
    // The first matching root decides: here the outer one, so the file counts as directly in it.
    auto files = RecentFiles::pick({changedAgo("/home/ann/OneDrive/Sub/Plan.docx", seconds(1))},
                                   {"/home/ann", "/home/ann/OneDrive/Sub"}, 30, now);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].folder, "Sub");
    files = RecentFiles::pick({changedAgo("/home/ann/OneDrive/Sub/Plan.docx", seconds(1))},
                              {"/home/ann/OneDrive/Sub", "/home/ann"}, 30, now);
    EXPECT_EQ(files[0].folder, "Sub");
}

TEST(RecentFilesPick, DatesNotTooFarAheadTheLaterWins) {
    const std::string p = "/home/ann/OneDrive/Plan.docx";
    const struct {
        const char* what;
        std::optional<DocumentDate> used, changed;
        // Empty means that no usable date is left, in which case the file must be missing from the
        // result.
        std::optional<std::int64_t> want;
    } table[] = {
        {"used later", now - seconds(10), now - seconds(100), 1'700'000'000 - 10},
        {"changed later", now - seconds(100), now - seconds(10), 1'700'000'000 - 10},
        {"used two minutes ahead", now + seconds(120), now - seconds(3600), 1'700'000'000 - 3600},
        {"exactly a minute ahead", now + seconds(60), std::nullopt, 1'700'000'060},
        {"only ahead", now + seconds(120), std::nullopt, std::nullopt},
        {"no date", std::nullopt, std::nullopt, std::nullopt},
        {"0.9 s past a second", DocumentDate(seconds(1000) + milliseconds(900)), std::nullopt, 1000},
        {"0.9 s before 1970", DocumentDate(-milliseconds(900)), std::nullopt, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        const auto files = RecentFiles::pick({{p, c.used, c.changed}}, roots, 30, now);
        if (!c.want) {
            EXPECT_TRUE(files.empty());
            // Skips the checks below, which would index into an empty list.
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].used, *c.want);
    }
}

TEST(RecentFilesPick, TheFirstUsableCandidateOfAPathWins) {
    const std::string p = "/home/ann/OneDrive/Plan.docx";
    // A skipped candidate does not claim the path; the later, dated one is taken.
    auto files = RecentFiles::pick({{p, now + seconds(120), std::nullopt}, changedAgo(p, seconds(50))}, roots, 30, now);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].used, 1'700'000'000 - 50);
    // Among usable ones the first in order stays, even with the earlier date.
    files = RecentFiles::pick({changedAgo(p, seconds(500)), changedAgo(p, seconds(5))}, roots, 30, now);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].used, 1'700'000'000 - 500);
}

// The input starts with c.txt and a.txt, so cutting to two before sorting would lose new.txt; the
// limit has to come last. Equal dates fall back to the path, which keeps the order stable between
// runs. A limit of zero or less gives an empty list.
TEST(RecentFilesPick, NewestFirstTiesByPathThenCut) {
    const std::vector<RecentCandidate> c = {
        changedAgo("/home/ann/OneDrive/c.txt", seconds(10)), changedAgo("/home/ann/OneDrive/a.txt", seconds(10)),
        changedAgo("/home/ann/OneDrive/new.txt", seconds(1)), changedAgo("/home/ann/OneDrive/b.txt", seconds(10)),
        changedAgo("/home/ann/OneDrive/old.txt", seconds(99))};
    EXPECT_THAT(names(RecentFiles::pick(c, roots, 30, now)),
                testing::ElementsAre("new.txt", "a.txt", "b.txt", "c.txt", "old.txt"));
    EXPECT_THAT(names(RecentFiles::pick(c, roots, 2, now)), testing::ElementsAre("new.txt", "a.txt"));
    EXPECT_TRUE(RecentFiles::pick(c, roots, 0, now).empty());
    EXPECT_TRUE(RecentFiles::pick(c, roots, -3, now).empty());
    // Canonically equal spellings sort together: a decomposed é sorts as the composed one.
    const auto accented = RecentFiles::pick({changedAgo("/home/ann/OneDrive/e\xCC\x81z.txt", seconds(10)),
                                             changedAgo("/home/ann/OneDrive/\xC3\xA9" "a.txt", seconds(10))},
                                            roots, 30, now);
    ASSERT_EQ(accented.size(), 2u);
    // Sorted by raw bytes, the decomposed name would come first, since plain "e" is lower than C3.
    // Treated as equal, both names begin with é, and "a" then sorts before "z". The literal is
    // split before "a" because that letter is a hex digit and would be drawn into the escape.
    EXPECT_EQ(accented[0].path, "/home/ann/OneDrive/\xC3\xA9" "a.txt");
}

TEST(RecentFilesPick, LongNamesAreCutByCharacters) {
    std::string longName;
    for (int i = 0; i < 130; ++i) longName += "\xC3\xA9";  // é, two bytes each
    // With the emoji the folder has 86 characters, above its limit of 80, while the file name has
    // 130 against a limit of 120. The long file is still listed; just the shown texts get shorter.
    std::string longFolder(85, 'f');
    longFolder += "\xF0\x9F\x98\x80";
    const auto files = RecentFiles::pick({changedAgo("/home/ann/OneDrive/" + longFolder + "/" + longName + ".txt", seconds(1))},
                                         roots, 30, now);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name.size(), 240u);  // 120 characters
    EXPECT_EQ(files[0].folder, std::string(80, 'f'));
}

}  // namespace
}  // namespace panelwick
