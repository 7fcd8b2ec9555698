#include "core/apps/Badge.hpp"

#include "core/base/Text.hpp"

namespace panelwick {

std::optional<std::string> Badge::parse(std::string_view output) {
    static constexpr std::string_view key = "\"label\"=\"";
    const std::size_t at = output.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    const std::size_t end = output.find('"', start);
    if (end == std::string_view::npos || end == start) return std::nullopt;
    return text::prefix(output.substr(start, end - start), maxCharacters);
}

}  // namespace panelwick
