// Whatever the reader accepts, the writer writes as valid UTF-8 that reads back as
// the same value, less the null members it leaves out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/Json.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

namespace {

json::Value withoutNullMembers(const json::Value& v) {
    if (v.is_object()) {
        json::Value out = json::Value::object();
        for (const auto& [key, value] : v.items()) {
            if (!value.is_null()) out[key] = withoutNullMembers(value);
        }
        return out;
    }
    if (v.is_array()) {
        json::Value out = json::Value::array();
        for (const auto& element : v) out.push_back(withoutNullMembers(element));
        return out;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto value = json::parse(input);
    if (!value) return 0;
    const std::string written = json::write(*value);
    if (!text::isValidUTF8(written)) std::abort();
    const auto back = json::parse(written);
    // Numbers compare by value: -0.0 is written "-0", which reads back as the integer 0.
    if (!back || *back != withoutNullMembers(*value)) std::abort();
    return 0;
}
