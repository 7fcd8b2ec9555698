// Badge labels and launcher-entry ids come from other apps: whatever they send, a badge is
// valid text of at most 8 characters and an id holds only the characters of a desktop id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/apps/Badge.hpp"
#include "core/apps/Windows.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (auto badge = Badge::parse(text)) {
        if (badge->empty() || !text::isValidUTF8(*badge) || text::characterCount(*badge) > Badge::maxCharacters)
            std::abort();
    }
    if (auto id = Badge::launcherEntryID(text)) {
        if (id->empty() || id->find('/') != std::string::npos || text.find(*id) == std::string::npos) std::abort();
    }
    const std::string clean = AppWindows::clean(text);
    if (!text::isValidUTF8(clean) || text::characterCount(clean) > AppWindows::titleLength) std::abort();
    for (unsigned char c : clean)
        if (c < 32 || c == 127) std::abort();
    return 0;
}
