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

// Hands `input` to `piece` in the lengths `cuts` gives, over and over; with no cuts, whole.
template <class Piece>
void inPieces(std::string_view input, std::string_view cuts, Piece piece) {
    std::size_t k = 0;
    for (std::size_t at = 0; at < input.size();) {
        std::size_t step = input.size() - at;
        if (!cuts.empty()) step = std::min<std::size_t>(step, 1 + static_cast<std::uint8_t>(cuts[k++ % cuts.size()]));
        piece(input.substr(at, step));
        at += step;
    }
}

}  // namespace panelwick::fuzz
