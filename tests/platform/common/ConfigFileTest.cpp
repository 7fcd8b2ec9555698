/*
 * Checks how ConfigFile::load fails: content it cannot accept gives a ConfigError, while a file
 * that cannot be read gives a std::system_error with an errno value.
 */
#include "platform/common/ConfigFile.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <system_error>
#include <unistd.h>

namespace panelwick {
namespace {

class ConfigLoaderLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs side by side apart and the test name keeps tests apart, so
        // TearDown can remove the whole folder.
        folder = std::filesystem::temp_directory_path() /
                 ("panelwick-config-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const std::string& bytes) {
        auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Gives 0 when the load succeeds. Another kind of exception, such as ConfigError, passes
    // through and fails the test.
    static int errorCode(const std::string& path) {
        try {
            ConfigFile::load(path);
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            return e.code().value();
        }
        return 0;
    }
    std::filesystem::path folder;
};

TEST_F(ConfigLoaderLoad, ReadsAndParses) {
    EXPECT_TRUE(ConfigFile::load(write("a.yaml", "volume: true\n")).volume);
    // A configuration fault is still a ConfigError, not a reading error.
    EXPECT_THROW(ConfigFile::load(write("b.yaml", "")), ConfigError);
}

TEST_F(ConfigLoaderLoad, ReadingErrorsAreTheSystemsOwn) {
    EXPECT_EQ(errorCode((folder / "missing.yaml").string()), ENOENT);
    EXPECT_EQ(errorCode(folder.string()), EISDIR);
    // In UTF-8 the byte E9 opens a three-byte sequence, which the newline after it cannot
    // continue.
    EXPECT_EQ(errorCode(write("latin1.yaml", "browser: caf\xE9\n")), EILSEQ);
}

}  // namespace
}  // namespace panelwick
