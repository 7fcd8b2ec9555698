/*
 * Checks how the launcher's list of identifiers is saved, loaded and reset as a JSON file in the
 * support folder. A load tells "no saved list" from an empty one, and moves a file it cannot use
 * aside so that a later save cannot destroy it. The second fixture gives the store a worker pool,
 * where writes wait in a queue while load() already answers with the newest list. There the order
 * of queued saves and resets decides what the file holds in the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/apps/LauncherStore.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkerPool.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using Strings = std::vector<std::string>;

// 2026-03-01T09:15:00Z
constexpr std::chrono::system_clock::time_point fixedNow{std::chrono::seconds(1772356500)};

// The members depend on each other in this order: the paths and the file name are taken from the
// temporary home, and the store is given the paths.
class LauncherStoreTest : public ::testing::Test {
protected:
    TempHome home;
    test::FakePaths paths{home.root().string()};
    // The fixed clock makes the time stamp in the names of files moved aside predictable.
    LauncherStore store{paths, [] { return fixedNow; }};
    fs::path file = home.supportFolder() / "launcher.json";

    Strings folderNames() {
        Strings out;
        for (const auto& e : fs::directory_iterator(home.supportFolder())) out.push_back(e.path().filename());
        // A directory is listed in no particular order, so the names are sorted to be comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(LauncherStoreTest, LivesInTheSupportFolder) { EXPECT_EQ(store.url(), file.string()); }

TEST_F(LauncherStoreTest, SaveThenLoad) {
    // Nothing has been written yet: a missing file means that there is no saved list.
    EXPECT_EQ(store.load().bundleIDs, std::nullopt);
    store.save({"org.b.Two", "com.a.one"});
    // The given order is kept, not sorted: "org.b.Two" stays before "com.a.one".
    EXPECT_EQ(TempHome::read(file), R"(["org.b.Two","com.a.one"])");
    auto loaded = store.load();
    EXPECT_EQ(loaded.bundleIDs, (Strings{"org.b.Two", "com.a.one"}));
    EXPECT_EQ(loaded.note, std::nullopt);

    // An empty saved list is a launcher of its own, not "no saved list".
    store.save({});
    EXPECT_EQ(store.load().bundleIDs, Strings{});
}

TEST_F(LauncherStoreTest, LoadKeepsWhatCanBeKept) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<Strings> ids;
        bool noted;
    };
    // A text that is no valid identifier is dropped without a note, but an element that is not a
    // text is noted. If nothing valid remains the result is still an empty list, not "no saved
    // list".
    const std::vector<Case> cases = {
        {"bad ids dropped quietly", R"(["com.example.browser","bad id"])", Strings{"com.example.browser"}, false},
        {"all ids bad", R"(["bad id"])", Strings{}, false},
        {"one element not a text", R"(["com.a.one",7,"com.b.two"])", Strings{"com.a.one", "com.b.two"}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempHome::write(file, k.content);
        auto loaded = store.load();
        EXPECT_EQ(loaded.bundleIDs, k.ids);
        EXPECT_EQ(loaded.note.has_value(), k.noted);
        // The file itself is left for the next save to rewrite.
        EXPECT_EQ(TempHome::read(file), k.content);
    }
    // The number 1 and the null both count, giving 2 entries. The wording changes with the count,
    // so the singular is checked separately below.
    TempHome::write(file, R"([1,"com.a.one",null])");
    EXPECT_EQ(store.load().note, "Launcher: 2 entries of " + file.string() + " are not texts and were left out.");
    TempHome::write(file, R"([1,"com.a.one"])");
    EXPECT_EQ(store.load().note, "Launcher: 1 entry of " + file.string() + " is not a text and was left out.");
}

TEST_F(LauncherStoreTest, AnUnreadableFileIsMovedAsideBeforeAnEditCanOverwriteIt) {
    struct Case {
        const char* name;
        std::string content;
    };
    // An empty file belongs here too: it is not an empty list, which would be a valid saved one.
    const std::vector<Case> cases = {
        {"an object", R"({"apps":["com.a.one"]})"},
        {"cut short", R"(["com.a.one","com.b.)"},
        {"empty", ""},
        {"invalid UTF-8", "[\"com.a.\xff\"]"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The clock stands still, so a copy left by the case before would already hold the
        // expected name and this one would get a suffix.
        fs::remove_all(home.supportFolder());
        TempHome::write(file, k.content);
        auto loaded = store.load();
        EXPECT_EQ(loaded.bundleIDs, std::nullopt);
        const auto aside = file.string() + ".bad-20260301T091500Z";
        EXPECT_EQ(loaded.note, "Launcher: " + file.string() +
                                   " could not be read as a list of apps, so the configured launcher applies; "
                                   "the file was moved to " + aside + ".");
        EXPECT_EQ(TempHome::read(aside), k.content);
        EXPECT_FALSE(fs::exists(file));
        // The next edit writes a fresh file and leaves the user's old one alone.
        store.save({"com.c.three"});
        // Checked again after the save, since the point of the move is that the new file does not
        // touch the old content.
        EXPECT_EQ(TempHome::read(aside), k.content);
        auto again = store.load();
        EXPECT_EQ(again.bundleIDs, Strings{"com.c.three"});
        EXPECT_EQ(again.note, std::nullopt);
    }
}

TEST_F(LauncherStoreTest, MovingAsideNeverReplacesAnEarlierCopy) {
    TempHome::write(file, "first");
    // Each load must come before the next write, as it is the load that moves the file away and
    // frees the name.
    store.load();
    TempHome::write(file, "second");
    auto loaded = store.load();
    TempHome::write(file, "third");
    store.load();
    const auto aside = file.string() + ".bad-20260301T091500Z";
    EXPECT_EQ(TempHome::read(aside), "first");
    EXPECT_EQ(TempHome::read(aside + "-2"), "second");
    EXPECT_EQ(TempHome::read(aside + "-3"), "third");
    // The search includes the full stop that ends the note, so the name must be given with its
    // suffix and nothing after it.
    EXPECT_NE(loaded.note->find(aside + "-2."), std::string::npos) << *loaded.note;
}

TEST_F(LauncherStoreTest, AFolderInThePlaceOfTheFile) {
    // A folder of that name cannot be read as a list either. It is moved aside like a bad file,
    // which leaves the name free for the save below.
    fs::create_directories(file);
    auto loaded = store.load();
    EXPECT_EQ(loaded.bundleIDs, std::nullopt);
    EXPECT_TRUE(loaded.note);
    EXPECT_TRUE(fs::is_directory(file.string() + ".bad-20260301T091500Z"));
    store.save({"com.a.one"});
    EXPECT_EQ(store.load().bundleIDs, Strings{"com.a.one"});
}

TEST_F(LauncherStoreTest, SaveFailuresThrowAndKeepThePreviousFile) {
    store.save({"com.a.one"});
    // A folder where the temporary file's rename must land fails the write.
    fs::remove(file);
    // The folder has content, so a rename of the new file cannot land on it. The content also
    // shows afterwards that the failed save did not clear the way by deleting.
    fs::create_directories(file / "inside");
    try {
        store.save({"com.b.two"});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("launcher.json: cannot replace the file"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(folderNames(), Strings{"launcher.json"});  // no temporary file left behind

    // The support folder lies below "config", so a plain file of that name keeps it from being
    // made and the save must throw before it writes anything.
    fs::remove_all(home.root() / "config");
    TempHome::write(home.root() / "config", "a file where the folders should be");
    EXPECT_THROW(store.save({"com.b.two"}), std::runtime_error);
}

TEST_F(LauncherStoreTest, SaveReplacesASymlinkInsteadOfWritingThroughIt) {
    TempHome::write(home.root() / "precious.txt", "keep me");
    fs::create_directories(home.supportFolder());
    fs::create_symlink(home.root() / "precious.txt", file);
    // The save puts a new file in place of the link. Opening the existing path for writing would
    // follow the link and overwrite the other file.
    store.save({"com.a.one"});
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(TempHome::read(home.root() / "precious.txt"), "keep me");
}

TEST_F(LauncherStoreTest, ResetDeletesAndIsQuietTwice) {
    store.save({"com.a.one"});
    store.reset();
    EXPECT_FALSE(fs::exists(file));
    // With no file left, a second reset must not throw, and the loads after it give no note.
    store.reset();
    EXPECT_EQ(store.load().bundleIDs, std::nullopt);
    EXPECT_EQ(store.load().note, std::nullopt);
}

// Saves handed to the queue: written off the caller's thread, in order; load() answers with
// what the file will hold meanwhile.
class LauncherStoreOnAQueue : public LauncherStoreTest {
protected:
    test::ManualScheduler scheduler;
    // Stepped mode leaves queued writes waiting until finish(), so a test can look at the state
    // between the call and the write.
    test::ManualWorkerPool workers{scheduler, test::ManualWorkQueue::Mode::stepped};
    // Works on the same file as the plain store of the base class. It is declared after the
    // workers, so it is destroyed before the pool it points to.
    LauncherStore queued{paths, [] { return fixedNow; }, &workers};
    Strings failures;
    // Collects the error texts of failed writes; a test that expects none checks that the list is
    // empty.
    std::function<void(const std::string&)> failed = [this](const std::string& e) { failures.push_back(e); };

    // Runs the waiting writes first and then the scheduler, through which their outcome comes
    // back. Asking for queue 0 throws if no serial queue has been made yet.
    void finish() {
        workers.serialQueues().at(0)->runAll();
        scheduler.runPending();
    }
};

TEST_F(LauncherStoreOnAQueue, SavesInOrderAndLoadSeesThemBeforeTheyAreWritten) {
    queued.save({"com.a.one"});
    queued.saveLater({"com.b.two"}, failed);
    queued.saveLater({"com.c.three", "com.b.two"}, failed);
    // The plain save() was written at once, while both later ones still wait. The load on the next
    // line already gives the last list and not the one in the file.
    EXPECT_EQ(TempHome::read(file), R"(["com.a.one"])");
    EXPECT_EQ(queued.load().bundleIDs, (Strings{"com.c.three", "com.b.two"}));
    finish();
    EXPECT_EQ(TempHome::read(file), R"(["com.c.three","com.b.two"])");
    EXPECT_EQ(queued.load().bundleIDs, (Strings{"com.c.three", "com.b.two"}));

    // A reset after a save waits for it, and load() sees no list meanwhile.
    queued.saveLater({"com.d.four"}, failed);
    // Were the file deleted at once, the waiting save would write it again. After finish() it is
    // gone, so the reset took its turn behind that save.
    queued.reset();
    EXPECT_EQ(queued.load().bundleIDs, std::nullopt);
    finish();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_THAT(failures, ::testing::IsEmpty());
}

TEST_F(LauncherStoreOnAQueue, AFailedWriteIsHandedBackAndTheFileStays) {
    queued.save({"com.a.one"});
    queued.saveLater({"com.b.two"}, failed);
    // The write meets a folder where the file was.
    fs::remove(file);
    // Made after saveLater() has returned, so the call itself succeeded and the error can only
    // arrive through the callback.
    fs::create_directories(file / "inside");
    finish();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("launcher.json: cannot replace the file"), std::string::npos) << failures[0];
    EXPECT_TRUE(fs::is_directory(file / "inside"));

    // The folder is made at once: a file in its place fails the call itself.
    fs::remove_all(home.root() / "config");
    TempHome::write(home.root() / "config", "a file where the folders should be");
    EXPECT_THROW(queued.saveLater({"com.b.two"}, failed), std::runtime_error);
    // The call threw before it queued a write, so nothing is left that would fail a second time
    // through the callback.
    EXPECT_EQ(workers.serialQueues().at(0)->waiting(), 0u);
}

}  // namespace
}  // namespace panelwick
