// /proc/<pid>/stat carries a command name that any program may choose: the reader must
// take any bytes, and what it reads must come from the fields after the name alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/apps/ProcessStat.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto stat = ProcessStat::parse(text);
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) {
        if (stat) std::abort();
        return 0;
    }
    // Any other name, however hostile, in front of the same fields reads the same.
    const std::string renamed = "1 (" + std::string(text.substr(0, close)) + ")" + std::string(text.substr(close + 1));
    if (ProcessStat::parse(renamed) != stat) std::abort();
    if (stat && (stat->state == ' ' || stat->state == '\n')) std::abort();
    return 0;
}
