// A badge is whatever text an app sets: the reader must take any output and give short,
// clean text that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/apps/Badge.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto badge = Badge::parse(output);
    if (!badge) return 0;
    if (badge->empty() || !text::isValidUTF8(*badge) || text::characterCount(*badge) > Badge::maxCharacters)
        std::abort();
    if (badge->find('"') != std::string::npos) std::abort();
    if (Badge::parse("\"label\"=\"" + *badge + "\"") != badge) std::abort();
    return 0;
}
