// Arbitrary bytes through the text helpers: every result is valid UTF-8, cuts land on
// cluster boundaries and limits hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/Text.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t limit = data[0] % 16;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string repaired = text::repairUTF8(input);
    if (!text::isValidUTF8(repaired)) std::abort();
    if (text::isValidUTF8(input) != (repaired == input)) std::abort();
    if (text::repairUTF8(repaired) != repaired) std::abort();

    const std::size_t count = text::characterCount(input);
    if (count != text::characterCount(repaired) || count > repaired.size()) std::abort();

    const std::string head = text::prefix(input, limit);
    if (repaired.compare(0, head.size(), head) != 0) std::abort();
    if (text::characterCount(head) != std::min(limit, count)) std::abort();
    // The rest after a cut holds the remaining clusters: no cluster was split.
    if (text::characterCount(std::string_view(repaired).substr(head.size())) != count - std::min(limit, count)) {
        std::abort();
    }

    const std::string cut = text::truncateWithEllipsis(input, limit);
    if (!text::isValidUTF8(cut) || text::characterCount(cut) > limit) std::abort();
    if (count <= limit && cut != repaired) std::abort();

    for (const std::string& trimmed : {text::trimSpacesAndTabs(input), text::trimWhitespace(input)}) {
        if (!text::isValidUTF8(trimmed) || repaired.find(trimmed) == std::string::npos) std::abort();
    }
    return 0;
}
