// A structure-aware mutation for targets whose input is JSON. Most mutations edit the
// parsed value: a known key set to one of its values (good ones, bounds, near misses), to
// another JSON type, or dropped; an array element copied or dropped. So inputs stay JSON
// and reach the checks behind the reader; the rest are libFuzzer's byte-level mutations
// (the reader itself is fuzzed by json_roundtrip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Json.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace panelwick::fuzzing {

struct KeyValues {
    std::string_view key;
    std::vector<json::Value> values;
};

inline json::Value otherType(std::minstd_rand& random) {
    switch (random() % 6) {
        case 0: return nullptr;
        case 1: return "x";
        case 2: return 1;
        case 3: return true;
        case 4: return json::Value::array();
        default: return json::Value::object();
    }
}

inline void editKey(json::Value& object, const std::vector<KeyValues>& table, std::minstd_rand& random) {
    const KeyValues& entry = table[random() % table.size()];
    const std::string key(entry.key);
    switch (random() % 8) {
        case 0: object.erase(key); break;
        case 1: object[key] = otherType(random); break;
        default: object[key] = entry.values[random() % entry.values.size()]; break;
    }
}

// `starts`: whole inputs to begin again from when the input is no JSON object or array.
inline std::size_t mutateJSON(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                              const std::vector<KeyValues>& table, const std::vector<json::Value>& starts) {
    std::minstd_rand random(seed);
    if (random() % 10 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value || !(value->is_object() || value->is_array())) {
        if (random() % 4 == 0) return LLVMFuzzerMutate(data, size, maxSize);
        value = starts[random() % starts.size()];
    }
    for (unsigned edits = 1 + random() % 3; edits > 0; --edits) {
        if (value->is_object()) {
            editKey(*value, table, random);
            continue;
        }
        auto& array = *value;
        if (array.empty() || random() % 4 == 0) {
            if (!array.empty() && random() % 2) {
                array.erase(array.begin() + static_cast<std::ptrdiff_t>(random() % array.size()));
            } else if (!array.empty() && random() % 2) {
                array.push_back(array[random() % array.size()]);
            } else {
                const json::Value& start = starts[random() % starts.size()];
                array.push_back(start.is_array() && !start.empty() ? start[0] : json::Value::object());
            }
            continue;
        }
        json::Value& element = array[random() % array.size()];
        if (!element.is_object()) element = json::Value::object();
        editKey(element, table, random);
    }
    const std::string text = value->dump();
    if (text.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, text.data(), text.size());
    return text.size();
}

}  // namespace panelwick::fuzzing
