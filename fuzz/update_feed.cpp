// The update feed and the package tool's report come from outside: whatever they hold,
// an offer that comes out must keep every rule the updater relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/updates/Updates.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string host = "downloads.example.com";

    if (auto offer = Updates::parse(text, host)) {
        if (size > Updates::maxFeedBytes) std::abort();
        if (!Updates::isVersion(offer->version) || !Updates::isAllowed(offer->package, host)) std::abort();
        if (offer->sha256.size() != 64) std::abort();
        for (char c : offer->sha256)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        if (offer->size < 1 || offer->size > Updates::maxPackageBytes) std::abort();
    }
    if (Updates::isVersion(text) && Updates::isNewer(text, text)) std::abort();
    (void)Updates::isOurs(text, "AB12CD34EF");
    return 0;
}
