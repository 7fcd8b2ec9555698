/*
 * Runs the files:: functions on a real folder under a temporary home, made anew for each test by
 * the fixture, and then looks at what is on disk: contents, modes, links and stray names. How a
 * failure is told differs by function and is part of what is checked: a message, an errno value as
 * the result, false, or an empty optional, for moveAside with errno set. Two tests also change the
 * umask, which the whole process shares, and put it back themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/common/Files.hpp"
#include "support/FileMode.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::TempHome;

// Names in the folder other than the ones given: leftover temporary files.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

class Files : public ::testing::Test {
protected:
    TempHome home;
    // Must stay below home: members are initialised in the order they are declared, and this one
    // reads home.root().
    fs::path dir = home.root() / "files";
    void SetUp() override { fs::create_directories(dir); }
};

TEST_F(Files, WritesWithTheModeAskedWhateverTheUmask) {
    for (mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0666)}) {
        // With this mask a mode merely passed to open would lose its group and other bits: 0644
        // and 0666 would both end up as 0600.
        mode_t old = ::umask(077);
        auto err = files::writeAtomically((dir / "a.json").string(), "[1]", mode);
        ::umask(old);
        // The umask is back by now, because a failing ASSERT leaves the test at once and would
        // pass the mask on to later tests.
        ASSERT_EQ(err, std::nullopt);
        EXPECT_EQ(modeOf(dir / "a.json"), mode);
        EXPECT_EQ(TempHome::read(dir / "a.json"), "[1]");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.json"});
}

TEST_F(Files, ReplacesTheOldContentWhole) {
    // The old content is far longer than the new, so any tail left from it would show.
    TempHome::write(dir / "a.json", std::string(10000, 'x'));
    ASSERT_EQ(files::writeAtomically((dir / "a.json").string(), "short"), std::nullopt);
    EXPECT_EQ(TempHome::read(dir / "a.json"), "short");
    ASSERT_EQ(files::writeAtomically((dir / "a.json").string(), ""), std::nullopt);
    EXPECT_EQ(TempHome::read(dir / "a.json"), "");
}

TEST_F(Files, ReplacesASymlinkInsteadOfWritingThroughIt) {
    TempHome::write(dir / "elsewhere.txt", "precious");
    fs::create_symlink(dir / "elsewhere.txt", dir / "a.json");
    ASSERT_EQ(files::writeAtomically((dir / "a.json").string(), "new"), std::nullopt);
    // Opening the path for writing would have followed the link and changed elsewhere.txt; here
    // the link itself gives way to a regular file.
    EXPECT_FALSE(fs::is_symlink(dir / "a.json"));
    EXPECT_EQ(TempHome::read(dir / "a.json"), "new");
    EXPECT_EQ(TempHome::read(dir / "elsewhere.txt"), "precious");
}

TEST_F(Files, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    fs::create_directories(dir / "a.json");  // a folder where the file should go
    auto err = files::writeAtomically((dir / "a.json").string(), "new");
    ASSERT_TRUE(err);
    // A file cannot be renamed over a folder, so this write fails only at its last step, and the
    // listing below shows that nothing temporary stays behind.
    EXPECT_NE(err->find("cannot replace the file"), std::string::npos) << *err;
    EXPECT_TRUE(fs::is_directory(dir / "a.json"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.json"});

    auto missing = files::writeAtomically((dir / "no-such-folder" / "b.json").string(), "x");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file or directory"), std::string::npos) << *missing;
}

TEST_F(Files, CreateNeverReplacesAnything) {
    const auto path = (dir / "c.yaml").string();
    // Unlike writeAtomically, this succeeds only while the name is free; a second call reports an
    // error and leaves the first content alone.
    ASSERT_EQ(files::createAtomically(path, "first", 0600), std::nullopt);
    EXPECT_EQ(TempHome::read(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);

    auto again = files::createAtomically(path, "second");
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("File exists"), std::string::npos) << *again;
    EXPECT_EQ(TempHome::read(path), "first");

    // A dangling symlink is something too.
    fs::create_symlink(dir / "nowhere", dir / "d.yaml");
    // fs::exists follows links and would call this name free, so such a check could not protect
    // it.
    EXPECT_TRUE(files::createAtomically((dir / "d.yaml").string(), "x"));
    EXPECT_TRUE(fs::is_symlink(dir / "d.yaml"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    // Both refused calls cleaned up after themselves too: only the two names made on purpose are
    // left.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"c.yaml", "d.yaml"}));
}

TEST_F(Files, ReadGivesNoneForWhatCannotBeRead) {
    // The length is given because a string built from the bare literal would end at the zero byte.
    TempHome::write(dir / "x", std::string("a\0b", 3));
    EXPECT_EQ(files::read((dir / "x").string()), std::string("a\0b", 3));
    EXPECT_EQ(files::read((dir / "missing").string()), std::nullopt);
    // On Linux a folder can be opened for reading and fails only when read, so an error after the
    // open must give none as well.
    EXPECT_EQ(files::read(dir.string()), std::nullopt);
}

TEST_F(Files, ReadingWithoutLinksRefusesALinkAnywhereOnThePath) {
    // The temporary folder may itself lie behind a link, which would turn every case into ELOOP;
    // the canonical path has none.
    const fs::path real = fs::canonical(dir);
    fs::create_directories(real / "folder" / "inner");
    TempHome::write(real / "folder" / "inner" / "cover.png", "png");
    fs::create_directory_symlink(real / "folder", real / "linked");
    fs::create_symlink(real / "folder" / "inner" / "cover.png", real / "folder" / "inner" / "link.png");
    ::mkfifo((real / "folder" / "pipe").c_str(), 0600);
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {(real / "folder" / "inner" / "cover.png").string(), 0},
        {real.string() + "//folder///inner/cover.png", 0},
        {(real / "linked" / "inner" / "cover.png").string(), ELOOP},  // a linked parent folder
        {(real / "folder" / "inner" / "link.png").string(), ELOOP},   // a linked file
        {(real / "folder" / "missing.png").string(), ENOENT},
        {(real / "folder" / "inner" / "cover.png" / "x").string(), ENOTDIR},
        {(real / "folder" / "pipe").string(), EINVAL},  // never waits for a writer
        {(real / "folder").string() + "/", EINVAL},     // a folder is no file
    };
    const files::ReadOptions options{.regularOnly = true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both ways of opening must give the same error for each path, so that callers see no
        // difference whichever is used.
        for (bool walk : {false, true}) {
            const auto result = walk ? files::readFileWithoutLinksByWalk(c.path, options)
                                     : files::readFileWithoutLinks(c.path, options);
            EXPECT_EQ(result.error, c.error) << (walk ? "walk" : "openat2");
            if (c.error == 0) {
                EXPECT_EQ(result.data, "png");
            }
        }
    }
}

TEST_F(Files, MakeFoldersMakesParentsWithTheMode) {
    auto deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(files::makeFolders(deep.string(), 0700));
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(files::makeFolders(deep.string(), 0700));  // already there
    TempHome::write(dir / "file", "");
    // A folder already there counts as success, but a file does not, whether it stands at the end
    // of the path or in the middle.
    EXPECT_FALSE(files::makeFolders((dir / "file").string()));
    EXPECT_FALSE(files::makeFolders((dir / "file" / "sub").string()));
}

TEST_F(Files, AppendRotatesWholeAppendsOnlyAndKeepsOneOlderFile) {
    const auto log = (dir / "agent.log").string();
    struct Step {
        std::string data;
        std::string current;  // the file afterwards
        std::string older;    // "<file>.1" afterwards; empty when there is none
    };
    // Past 10 bytes the file moves aside; an append that fits exactly, or lands in an empty
    // file however long, stays.
    const std::vector<Step> steps = {
        {"12345\n", "12345\n", ""},
        {"abcd\n", "abcd\n", "12345\n"},
        {"wxyz\n", "abcd\nwxyz\n", "12345\n"},
        {"!\n", "!\n", "abcd\nwxyz\n"},
    };
    // Each step goes on from the files the last one left. After 6 bytes, 5 more would make 11,
    // past the limit of 10, so the file moves to ".1" first. Then 5 and 5 make exactly 10 and stay
    // together. The last 2 would make 12, so the file moves again and replaces the older one.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.data);
        ASSERT_TRUE(files::append(log, step.data, 10));
        EXPECT_EQ(TempHome::read(log), step.current);
        EXPECT_EQ(TempHome::read(log + ".1").value_or(""), step.older);
    }
    EXPECT_EQ(modeOf(log), 0600u);

    const auto other = (dir / "actions.log").string();
    ASSERT_TRUE(files::append(other, std::string(50, 'x'), 10));
    EXPECT_EQ(TempHome::read(other)->size(), 50u);
    EXPECT_FALSE(fs::exists(other + ".1"));

    // The parent folder is not made on the way; the append just fails.
    EXPECT_FALSE(files::append((dir / "no-such-folder" / "x.log").string(), "lost\n", 10));
}

TEST_F(Files, MoveAsideTakesTheFirstFreeNameAndNeverReplaces) {
    const auto file = (dir / "launcher.json").string();
    const auto base = file + ".bad";
    TempHome::write(file, "first");
    EXPECT_EQ(files::moveAside(file, base), base);
    TempHome::write(file, "second");
    fs::create_symlink(dir / "nowhere", base + "-2");  // a dangling symlink is a taken name too
    // The plain base name comes first and numbering starts at 2. Here the base and "-2" are taken,
    // which leaves "-3".
    EXPECT_EQ(files::moveAside(file, base), base + "-3");
    EXPECT_EQ(TempHome::read(base), "first");
    EXPECT_EQ(TempHome::read(base + "-3"), "second");
    EXPECT_TRUE(fs::is_symlink(base + "-2"));
    EXPECT_FALSE(fs::exists(file));

    // Cleared so that the value checked comes from this call. The move before took the file away,
    // so there is nothing left to move.
    errno = 0;
    EXPECT_EQ(files::moveAside(file, base), std::nullopt);
    EXPECT_EQ(errno, ENOENT);

    TempHome::write(dir / "devices.json", "x");
    // Without a base, the name is the file's own with ".unreadable" added.
    EXPECT_EQ(files::moveAside((dir / "devices.json").string()), (dir / "devices.json.unreadable").string());
}

TEST_F(Files, MoveAsideGivesUpWhenEveryNameIsTaken) {
    const auto file = (dir / "keys.pem").string();
    TempHome::write(file, "key");
    TempHome::write(file + ".unreadable", "");
    // The plain name and "-2" to "-100" make 100 taken names. The search ends there with EEXIST,
    // and the file stays where it was.
    for (int n = 2; n <= 100; ++n) TempHome::write(file + ".unreadable-" + std::to_string(n), "");
    errno = 0;
    EXPECT_EQ(files::moveAside(file), std::nullopt);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(TempHome::read(file), "key");
}

// Files moved aside to the same name at the same moment each keep a name of their own: a
// look before the rename would let one replace another.
TEST_F(Files, MovesAsideAtTheSameMomentLoseNothing) {
    constexpr int movers = 8;
    // Whether the threads clash depends on timing, so one round proves little. Each round has a
    // fresh folder, where all names are free again.
    for (int round = 0; round < 25; ++round) {
        const fs::path folder = dir / std::to_string(round);
        fs::create_directories(folder);
        const std::string base = (folder / "kept").string();
        // Each file holds its own number, so a file that was replaced shows up below as a missing
        // content.
        for (int i = 0; i < movers; ++i) TempHome::write(folder / std::to_string(i), std::to_string(i));
        // Sized before the threads start: each writes only its own element, so no lock is needed,
        // and the vector never grows under them.
        std::vector<std::optional<std::string>> moved(movers);
        std::vector<std::thread> threads;
        for (int i = 0; i < movers; ++i)
            threads.emplace_back([&, i] { moved[i] = files::moveAside((folder / std::to_string(i)).string(), base); });
        for (auto& t : threads) t.join();
        std::set<std::string> contents, names;
        for (int i = 0; i < movers; ++i) {
            ASSERT_TRUE(moved[i]) << i;
            names.insert(*moved[i]);
            contents.insert(TempHome::read(*moved[i]).value_or("?"));
        }
        EXPECT_EQ(names.size(), std::size_t(movers));
        EXPECT_EQ(contents.size(), std::size_t(movers));
        EXPECT_EQ(namesIn(folder).size(), std::size_t(movers));
    }
}

TEST_F(Files, StatusTellsWhatIsThereWithAndWithoutFollowingSymlinks) {
    TempHome::write(dir / "file", "12345");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    using Kind = files::Status::Kind;
    struct Case {
        const char* name;
        int error, linkError;
        Kind kind, linkKind;
    };
    // A dangling link exists when asked about itself but is ENOENT when followed. With
    // "file/below" a regular file stands where a folder must be, hence ENOTDIR both ways. Whenever
    // there is an error, the kind is other.
    for (const Case& c : {Case{"file", 0, 0, Kind::file, Kind::file},
                          Case{"link", 0, 0, Kind::file, Kind::symlink},
                          Case{"dangling", ENOENT, 0, Kind::other, Kind::symlink},
                          Case{"missing", ENOENT, ENOENT, Kind::other, Kind::other},
                          Case{"file/below", ENOTDIR, ENOTDIR, Kind::other, Kind::other}}) {
        SCOPED_TRACE(c.name);
        const auto followed = files::status((dir / c.name).string());
        const auto itself = files::linkStatus((dir / c.name).string());
        EXPECT_EQ(followed.error, c.error);
        EXPECT_EQ(itself.error, c.linkError);
        EXPECT_EQ(followed.kind, c.kind);
        EXPECT_EQ(itself.kind, c.linkKind);
    }
    // The size is that of the file behind the link, the 5 bytes of "12345", not the length of the
    // link's own target path.
    EXPECT_EQ(files::status((dir / "link").string()).size, 5u);
    EXPECT_EQ(files::status(dir.string()).kind, files::Status::Kind::folder);
}

TEST_F(Files, ModesAreSetOnRegularFilesOnlyAndNeverThroughASymlink) {
    TempHome::write(dir / "log", "");
    ::chmod((dir / "log").c_str(), 0644);
    fs::create_symlink(dir / "log", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_FALSE(files::setFileMode((dir / "link").string(), 0600));
    EXPECT_EQ(modeOf(dir / "log"), 0644u);
    EXPECT_FALSE(files::setFileMode((dir / "fifo").string(), 0600));  // returns: no reader is waited for
    EXPECT_EQ(modeOf(dir / "fifo"), 0644u);
    EXPECT_TRUE(files::setFileMode((dir / "log").string(), 0600));
    EXPECT_EQ(modeOf(dir / "log"), 0600u);

    // The mask would cut 0750 down to 0700, so the mode has to be set apart from the creation.
    const mode_t old = ::umask(077);
    EXPECT_TRUE(files::makeFolder((dir / "staging").string(), 0750));
    ::umask(old);
    EXPECT_EQ(modeOf(dir / "staging"), 0750u);
    // An existing folder is a failure here, unlike with makeFolders: true means that this call
    // made it.
    EXPECT_FALSE(files::makeFolder((dir / "staging").string(), 0700));  // only a new one
    EXPECT_FALSE(files::makeFolder((dir / "log").string(), 0700));
}

TEST_F(Files, CreateUniqueMakesNewPrivateFilesKeptFromChildren) {
    const std::string prefix = (dir / "download-").string();
    auto a = files::createUnique(prefix);
    auto b = files::createUnique(prefix);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path, b->path);
    EXPECT_TRUE(a->path.starts_with(prefix));
    EXPECT_EQ(a->path.size(), prefix.size() + 6);
    EXPECT_EQ(modeOf(a->path), 0600u);
    EXPECT_TRUE(files::writeAll(a->fd.get(), "body"));
    // Read back by path while the descriptor is still open, so writeAll may not hold bytes back in
    // a buffer.
    EXPECT_EQ(TempHome::read(a->path), "body");
    EXPECT_NE(::fcntl(a->fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(files::createUnique((dir / "missing" / "x-").string()), std::nullopt);
}

TEST_F(Files, ReadPiecesHandsTheFileOverInPiecesUnderTheOptions) {
    const std::string data = "0123456789abcdefghij";
    TempHome::write(dir / "package", data);
    fs::create_symlink(dir / "package", dir / "link");
    std::vector<std::string> pieces;
    const auto take = [&](std::string_view piece) { pieces.emplace_back(piece); };
    // The result is an errno value, 0 for success. The 20 bytes come in pieces of 8, 8 and 4; the
    // last is short and is not padded.
    EXPECT_EQ(files::readPieces((dir / "package").string(), {}, 8, take), 0);
    EXPECT_EQ(pieces, (std::vector<std::string>{"01234567", "89abcdef", "ghij"}));
    // One byte over the limit is enough: 20 bytes against 19. The pieces were compared before
    // this, since take keeps adding to the same vector.
    EXPECT_EQ(files::readPieces((dir / "package").string(), {.limit = 19}, 8, take), EFBIG);
    EXPECT_EQ(files::readPieces((dir / "link").string(), {.noSymlink = true}, 8, take), ELOOP);
    EXPECT_EQ(files::readPieces(dir.string(), {.regularOnly = true}, 8, take), EINVAL);
    EXPECT_EQ(files::readPieces((dir / "missing").string(), {}, 8, take), ENOENT);
}

// A pipe takes a little at a time: every byte still arrives, in order.
TEST_F(Files, WriteAllGoesOnAfterPartialWrites) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Fd reader(ends[0]), writer(ends[1]);
    // 1 MiB is more than a Linux pipe holds by default (64 KiB), so the write can finish only
    // while the other thread drains the pipe.
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string received;
    std::thread drain([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
    });
    EXPECT_TRUE(files::writeAll(writer.get(), data));
    // Closing the only writing end is what makes read return 0 and ends the loop; without it join
    // would wait forever. Only after join may received be read here.
    writer.reset();
    drain.join();
    EXPECT_EQ(received, data);
    EXPECT_FALSE(files::writeAll(-1, "lost"));
    EXPECT_FALSE(files::isTerminal(reader.get()));
}

}  // namespace
}  // namespace panelwick
