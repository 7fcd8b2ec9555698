// One table per enumeration with raw values, from which its allCases, rawValue and fromRaw come.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace panelwick {

// A case and its word. A table that needs more columns uses its own row type with
// `value` and `raw` members.
template <class E>
struct RawRow {
    E value;
    std::string_view raw;
};

// The rows in case order: allCases lists them in that order.
template <class Row, std::size_t N>
class RawValues {
public:
    using Enum = decltype(Row::value);

    constexpr explicit RawValues(const Row (&rows)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            rows_[i] = rows[i];
            cases_[i] = rows[i].value;
        }
    }

    constexpr std::span<const Enum> allCases() const { return cases_; }

    // The row of a case; null only for a value outside the enumeration.
    constexpr const Row* row(Enum value) const {
        for (const Row& r : rows_)
            if (r.value == value) return &r;
        return nullptr;
    }

    constexpr std::string_view rawValue(Enum value) const {
        const Row* r = row(value);
        return r ? r->raw : std::string_view{};
    }

    // Exact, case-sensitive match; none for any other text.
    constexpr std::optional<Enum> fromRaw(std::string_view raw) const {
        for (const Row& r : rows_)
            if (r.raw == raw) return r.value;
        return std::nullopt;
    }

private:
    std::array<Row, N> rows_{};
    std::array<Enum, N> cases_{};
};

}  // namespace panelwick
