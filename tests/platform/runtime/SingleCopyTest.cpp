/*
 * Checks that an id can be claimed by one holder at a time, through a lock file in the runtime
 * folder or, when that cannot be used, in the support folder. Each test works in a temporary home.
 * The holding is tested from two sides: a second object in the same process, and the flock tool in
 * a child process. The remaining tests cover the choice of folder, ids that are refused and a
 * symlink in the lock file's place.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/runtime/SingleCopy.hpp"
#include "support/TempHome.hpp"

extern char** environ;

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using Claim = SingleCopy::Claim;
using test::TempHome;

// Runs util-linux's flock as another process trying the same lock; its exit status.
int otherProcessTries(const fs::path& lockFile) {
    // The argv of posix_spawnp takes pointers to writable char, so the words live in named strings
    // that outlast the call.
    std::string program = "flock", nb = "-n", file = lockFile.string(), tool = "true";
    char* argv[] = {program.data(), nb.data(), file.data(), tool.data(), nullptr};
    pid_t pid = -1;
    // With -n, flock gives up at once with status 1 when the lock is held, and otherwise returns
    // the status of true, which is 0. So -1 is left to mean that the tool did not start or did not
    // exit normally.
    if (::posix_spawnp(&pid, "flock", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleCopy, TheFirstClaimHoldsUntilItsOwnerIsGone) {
    TempHome home;
    const auto runtime = home.root() / "run";
    fs::create_directories(runtime);
    const std::string id = "com.pellamor.panelwick";
    auto first = makeLinuxSingleCopy(runtime.string(), (home.root() / "support").string());
    EXPECT_EQ(first->claim(id), Claim::ours);
    EXPECT_EQ(first->claim(id), Claim::ours);  // asking again changes nothing
    EXPECT_TRUE(fs::exists(runtime / "com.pellamor.panelwick.lock"));
    EXPECT_EQ(fs::status(runtime / "com.pellamor.panelwick.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Another process is kept out, as another copy of ours would be.
    EXPECT_EQ(otherProcessTries(runtime / "com.pellamor.panelwick.lock"), 1);

    auto second = makeLinuxSingleCopy(runtime.string(), (home.root() / "support").string());
    EXPECT_EQ(second->claim(id), Claim::another);
    EXPECT_EQ(second->claim("com.example.other"), Claim::ours);  // another program's claim is its own

    // However the holder ends, the lock goes with it.
    first.reset();
    EXPECT_EQ(second->claim(id), Claim::ours);
    EXPECT_EQ(otherProcessTries(runtime / "com.pellamor.panelwick.lock"), 1);
    second.reset();
    EXPECT_EQ(otherProcessTries(runtime / "com.pellamor.panelwick.lock"), 0);
}

TEST(SingleCopy, UsesTheSupportFolderWithoutAUsableRuntimeFolder) {
    TempHome home;
    const auto support = home.root() / "config" / "QVX-Panelwick";
    const auto file = home.root() / "a-file";
    TempHome::write(file, "x");
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
    };
    const Case cases[] = {
        {"none", std::nullopt},
        {"empty", ""},
        {"relative", "run"},
        {"missing", (home.root() / "missing").string()},
        {"not a folder", file.string()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Starting without the folder proves that this case's claim made it, along with its lock
        // file and its mode.
        fs::remove_all(support);
        auto copy = makeLinuxSingleCopy(k.runtime, support.string());
        EXPECT_EQ(copy->claim("com.pellamor.panelwick"), Claim::ours);
        EXPECT_TRUE(fs::exists(support / "com.pellamor.panelwick.lock"));
        EXPECT_EQ(fs::status(support).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST(SingleCopy, ClaimsThatCannotBeMadeSaySo) {
    TempHome home;
    const auto runtime = home.root() / "run";
    fs::create_directories(runtime);
    for (const char* id : {"", "../escape", "a/b", ".hidden", "with space"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(makeLinuxSingleCopy(runtime.string(), "")->claim(id), Claim::unavailable);
    }
    // No runtime folder and a support folder that cannot be made.
    TempHome::write(home.root() / "blocker", "x");
    EXPECT_EQ(makeLinuxSingleCopy(std::nullopt, (home.root() / "blocker" / "sub").string())->claim("com.x"),
              Claim::unavailable);
    EXPECT_EQ(makeLinuxSingleCopy(std::nullopt, "")->claim("com.x"), Claim::unavailable);
}

TEST(SingleCopy, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    TempHome home;
    const auto runtime = home.root() / "run";
    fs::create_directories(runtime);
    const auto target = home.root() / "victim";
    // The target does not exist, so an open that followed the link and created the file would make
    // it appear, which the last check would catch.
    fs::create_symlink(target, runtime / "com.x.lock");
    EXPECT_EQ(makeLinuxSingleCopy(runtime.string(), "")->claim("com.x"), Claim::unavailable);
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace panelwick
