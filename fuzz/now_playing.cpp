// What players print, report on the bus and put in their artwork addresses comes from other
// programs: every reader must take anything, and keep the limits it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/Text.hpp"
#include "core/media/Artwork.hpp"
#include "core/media/NowPlaying.hpp"
#include "core/media/Volume.hpp"
#include "ReadingInput.hpp"

namespace {
// An absent field passes, but a present one must hold between 1 and limit characters. A reader
// with nothing to give therefore has to leave the field unset, because an empty string aborts
// here.
void within(const std::optional<std::string>& field, std::size_t limit) {
    if (field && (field->empty() || panelwick::text::characterCount(*field) > limit)) std::abort();
}

void sound(const panelwick::NowPlaying& v) {
    within(v.title, 120);
    within(v.artist, 120);
    within(v.album, 120);
    within(v.player, 60);
    // 86399 is one second short of a full day (24 * 3600 = 86400). A position makes sense only
    // against a duration, so one without the other aborts, while a position equal to the duration
    // still passes.
    if (v.duration && (*v.duration < 1 || *v.duration > 86399)) std::abort();
    if (v.position && (!v.duration || *v.position < 0 || *v.position > *v.duration)) std::abort();
    if (auto url = v.artworkURL(); url && (url->scheme != "https" || url->port || url->user)) std::abort();
    if (panelwick::NowPlaying::fromJSON(v.toJSON()) != v) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto v = panelwick::NowPlaying::parse(text)) {
        sound(*v);
        if (v->player || v->bundleID) std::abort();
    }
    const auto reading = panelwick::fuzz::readingOf(text);
    if (auto v = panelwick::NowPlaying::fromSystem(reading)) {
        sound(*v);
        // Either a title or a bundle ID is enough here, so a player that is known but names no
        // track still counts as a result.
        if (v->artwork || (!v->title && !v->bundleID)) std::abort();
    }
    if (auto v = panelwick::NowPlaying::fromSpotify(reading)) {
        sound(*v);
        if (v->player || v->bundleID) std::abort();
    }
    if (auto r = panelwick::artwork::reference(text)) {
        if (auto* file = std::get_if<panelwick::artwork::File>(&*r)) {
            // A NUL would end the path early once it reached a C file call, so the path opened
            // would differ from the one checked.
            if (file->path.empty() || file->path[0] != '/' || file->path.find('\0') != std::string::npos) std::abort();
        } else if (std::get<panelwick::artwork::Inline>(*r).bytes.size() > panelwick::artwork::maxSystemBytes) {
            std::abort();
        }
    }
    if (auto level = panelwick::volume::parse(text); level && (*level < 0 || *level > 100)) std::abort();
    return 0;
}
