// The permission bits of a file, for tests of what the agent writes.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace panelwick::test {

// The mode bits of `path` itself (a link is not followed); a missing file fails the test.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace panelwick::test
