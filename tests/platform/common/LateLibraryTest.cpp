/*
 * Loads tables of functions from shared libraries by name at run time and checks that a table
 * comes back only when the library and all its functions are found.
 */
#include "platform/common/LateLibrary.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

// Declared only for the table below: no library has it.
extern "C" int panelwick_no_such_function(void);

namespace panelwick {
namespace {

struct Present {
#define PRESENT_FUNCTIONS(X) X(strlen) X(getpid)
    PANELWICK_LATE_FUNCTIONS(PRESENT_FUNCTIONS)
};

struct MissingFunction {
// strlen is found, so one missing function is enough to refuse the whole table.
#define MISSING_FUNCTIONS(X) X(strlen) X(panelwick_no_such_function)
    PANELWICK_LATE_FUNCTIONS(MISSING_FUNCTIONS)
};

// Asks for the same functions as Present, so only the library's name can make its load fail.
struct MissingLibrary : Present {};

TEST(LateLibrary, LoadsOnlyALibraryWithEveryFunction) {
    const Present* libc = late::load<Present>("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(libc->strlen("four"), 4u);
    EXPECT_EQ(libc->getpid(), ::getpid());
    EXPECT_EQ(late::load<Present>("libc.so.6"), libc) << "loaded once";

    EXPECT_EQ(late::load<MissingFunction>("libc.so.6"), nullptr);
    EXPECT_EQ(late::load<MissingLibrary>("libpanelwick-none.so.0"), nullptr);
}

}  // namespace
}  // namespace panelwick
