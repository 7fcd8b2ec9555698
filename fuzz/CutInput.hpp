// A fuzz input read as stream bytes plus where to cut them: decoders must give the same
// answer however their input arrives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace panelwick::fuzz {

struct CutInput {
    std::string_view cuts;   // each byte one piece's length (0 counts as 1)
    std::string_view input;
};

// The first byte says how many of the following bytes describe the cuts; none for no bytes.
inline std::optional<CutInput> cutInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return std::nullopt;
    const std::size_t cutBytes = std::min<std::size_t>(data[0] % 8, size - 1);
    return CutInput{std::string_view(reinterpret_cast<const char*>(data + 1), cutBytes),
                    std::string_view(reinterpret_cast<const char*>(data + 1 + cutBytes), size - 1 - cutBytes)};
}

}  // namespace panelwick::fuzz
