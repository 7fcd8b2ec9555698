#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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
    std::sort(out.begin(), out.end());
    return out;
}

class Files : public ::testing::Test {
protected:
    TempHome home;
    fs::path dir = home.root() / "files";
    void SetUp() override { fs::create_directories(dir); }
};

TEST_F(Files, WritesWithTheModeAskedWhateverTheUmask) {
    for (mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0666)}) {
        mode_t old = ::umask(077);
        auto err = files::writeAtomically((dir / "a.json").string(), "[1]", mode);
        ::umask(old);
        ASSERT_EQ(err, std::nullopt);
        EXPECT_EQ(modeOf(dir / "a.json"), mode);
        EXPECT_EQ(TempHome::read(dir / "a.json"), "[1]");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.json"});
}

TEST_F(Files, ReplacesTheOldContentWhole) {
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
    EXPECT_FALSE(fs::is_symlink(dir / "a.json"));
    EXPECT_EQ(TempHome::read(dir / "a.json"), "new");
    EXPECT_EQ(TempHome::read(dir / "elsewhere.txt"), "precious");
}

TEST_F(Files, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    fs::create_directories(dir / "a.json");  // a folder where the file should go
    auto err = files::writeAtomically((dir / "a.json").string(), "new");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("cannot replace the file"), std::string::npos) << *err;
    EXPECT_TRUE(fs::is_directory(dir / "a.json"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.json"});

    auto missing = files::writeAtomically((dir / "no-such-folder" / "b.json").string(), "x");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file or directory"), std::string::npos) << *missing;
}

TEST_F(Files, CreateNeverReplacesAnything) {
    const auto path = (dir / "c.yaml").string();
    ASSERT_EQ(files::createAtomically(path, "first", 0600), std::nullopt);
    EXPECT_EQ(TempHome::read(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);

    auto again = files::createAtomically(path, "second");
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("File exists"), std::string::npos) << *again;
    EXPECT_EQ(TempHome::read(path), "first");

    // A dangling symlink is something too.
    fs::create_symlink(dir / "nowhere", dir / "d.yaml");
    EXPECT_TRUE(files::createAtomically((dir / "d.yaml").string(), "x"));
    EXPECT_TRUE(fs::is_symlink(dir / "d.yaml"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"c.yaml", "d.yaml"}));
}

TEST_F(Files, ReadGivesNoneForWhatCannotBeRead) {
    TempHome::write(dir / "x", std::string("a\0b", 3));
    EXPECT_EQ(files::read((dir / "x").string()), std::string("a\0b", 3));
    EXPECT_EQ(files::read((dir / "missing").string()), std::nullopt);
    EXPECT_EQ(files::read(dir.string()), std::nullopt);
}

TEST_F(Files, ReadingWithoutLinksRefusesALinkAnywhereOnThePath) {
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
    EXPECT_FALSE(files::makeFolders((dir / "file").string()));
    EXPECT_FALSE(files::makeFolders((dir / "file" / "sub").string()));
}

}  // namespace
}  // namespace panelwick
