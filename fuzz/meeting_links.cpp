// Calendar texts are written by whoever sends the invitation: the URL reader and the
// link search must take anything, and what they accept must hold up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar/MeetingLinks.hpp"
#include "core/base/Url.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (auto url = Url::parse(text)) {
        if (url->text != text) std::abort();
        if (url->host) {
            for (char c : *url->host)
                if (c >= 'A' && c <= 'Z') std::abort();
        }
        if (Url::parse(url->text) != url) std::abort();
        (void)url->decodedPath();
        if (MeetingLinks::isAllowed(*url) && (url->user || url->port || url->scheme != "https")) std::abort();
        if (auto app = MeetingLinks::teamsAppURL(*url)) {
            if (!app->starts_with("msteams:") || !Url::parse(*app)) std::abort();
        }
    }

    // Two texts, cut at the first NUL, searched in order.
    const std::size_t cut = text.find('\0');
    std::vector<std::string> texts{text.substr(0, cut)};
    if (cut != std::string::npos) texts.push_back(text.substr(cut + 1));
    if (auto link = MeetingLinks::find(texts)) {
        if (!MeetingLinks::isAllowed(*link)) std::abort();
        if (texts[0].find(*link) == std::string::npos &&
            (texts.size() < 2 || texts[1].find(*link) == std::string::npos))
            std::abort();
    }
    return 0;
}
