// devices.json reader: any bytes give devices or none, and what it accepts writes back
// to the same devices; read entry by entry, the entries that read do too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "JsonMutator.hpp"
#include "core/pairing/Pairing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto devices = panelwick::DeviceFile::decode(bytes, &error);
    // Read entry by entry, the devices that read are the whole file's when nothing else is there,
    // and write back to themselves.
    if (const auto entries = panelwick::DeviceFile::decodeEntries(bytes)) {
        if (devices.has_value() != entries->unreadable.empty()) std::abort();
        if (devices && entries->devices != *devices) std::abort();
        const auto kept = panelwick::DeviceFile::decode(panelwick::DeviceFile::encode(entries->devices));
        if (!kept || *kept != entries->devices) std::abort();
    } else if (devices) {
        std::abort();
    }
    if (!devices) {
        if (error.empty()) std::abort();
        return 0;
    }
    const auto again = panelwick::DeviceFile::decode(panelwick::DeviceFile::encode(*devices));
    if (!again || *again != *devices) std::abort();
    // Names from a file go through the same cleaning as requested names without harm.
    for (const auto& d : *devices) (void)panelwick::Pairing::cleanName(d.name);
    return 0;
}

// libFuzzer calls this in place of its own mutation. The result is written into data, and the
// returned size must not exceed maxSize.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    using panelwick::json::Value;
    // Each key gets plausible values beside awkward ones: empty text, a wrong length, a number as
    // text, and the largest signed and unsigned 64-bit integers. Being static, the table is built
    // once, not on each call.
    static const std::vector<panelwick::fuzzing::KeyValues> table{
        {"id", {"3fa94c2e8b1d0a77", "0000000000000001", "", "3FA94C2E8B1D0A77", "x"}},
        {"name", {"Ann's iPhone", "", " ", "K\u00fcchen-Tablet \U0001F4F1", "a\nb", "\u202e", std::string(200, 'n')}},
        {"tokenHash", {std::string(64, 'a'), "", "00"}},
        {"paired", {1766746800.125, 0, 0.0005, -1, -62135596800.0, 253402300800.0, 1e20, -1e20, 1e308,
                    Value(std::int64_t{9223372036854775807}), Value(std::uint64_t{18446744073709551615u}), "1766746800"}},
    };
    // One complete device with all four keys of the table.
    static const std::vector<Value> starts{Value::array({Value{{"id", "3fa94c2e8b1d0a77"}, {"name", "Pad"},
                                                               {"tokenHash", std::string(64, 'a')},
                                                               {"paired", 1766746800.125}}})};
    return panelwick::fuzzing::mutateJSON(data, size, maxSize, seed, table, starts);
}
