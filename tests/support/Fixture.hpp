// Reads a file under tests/fixtures/.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace panelwick::test {

// Returns the file's bytes unchanged, opened in binary mode from the source tree rather than the
// working directory. A file that cannot be opened marks the test failed but does not stop it, so
// the caller carries on with an empty string.
inline std::string fixture(const std::string& relative) {
    const std::string path = std::string(PANELWICK_SOURCE_DIR) + "/tests/fixtures/" + relative;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing fixture " << path;
        return {};
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace panelwick::test
