// JSON in the protocol's form. Values are built as nlohmann::json (whose objects keep
// keys sorted); writing and strict reading are ours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace panelwick::json {

using Value = nlohmann::json;

// Compact, keys ascending at every depth, "/" as "\/", non-ASCII raw, invalid UTF-8
// repaired to U+FFFD, nulls never written as members (leave absent optionals out).
// Never throws.
std::string write(const Value&);
void writeTo(std::string& out, const Value&);

// Non-throwing parse; none on any syntax error or invalid UTF-8.
std::optional<Value> parse(std::string_view);

// Strict member reads of an object. Each gives none when the key is missing, null,
// or of another type. Integers must be whole JSON integers that fit int64 (1.0 and
// 1e3 are not integers; numbers past 64 bits are none).
std::optional<std::string> string(const Value& object, std::string_view key);
std::optional<std::int64_t> integer(const Value& object, std::string_view key);
std::optional<bool> boolean(const Value& object, std::string_view key);
// True when the key is absent or null.
bool isAbsent(const Value& object, std::string_view key);

}  // namespace panelwick::json
