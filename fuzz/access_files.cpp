// certificate.json and networks.json readers: any bytes give a record or none, and what
// they accept writes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "JsonMutator.hpp"
#include "agent/pairing/NetworkWatcher.hpp"
#include "agent/pairing/TLSIdentity.hpp"

// Every input goes to both readers, whichever file it resembles, so one corpus serves the two
// formats. A refused input is a normal result; only an accepted one has to survive being written
// and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelwick;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto record = TLSIdentity::Record::parse(bytes)) {
        auto again = TLSIdentity::Record::parse(record->json());
        // An empty `again` means the writer produced text its own reader refuses, which is as much
        // a failure as a changed field.
        if (!again || *again != *record) std::abort();
    }
    if (auto networks = TrustedNetworks::decode(bytes)) {
        auto again = TrustedNetworks::decode(TrustedNetworks::encode(*networks));
        if (!again || *again != *networks) std::abort();
    }
    (void)NetworkWatcher::shortened(bytes);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    using panelwick::json::Value;
    // Both formats share this table, so an edit can also put a router into a certificate record.
    // Among the dates, 2028 is a leap year and has a February 29, while 2027 has none; month 13,
    // hour 24 and second 60 each step just past a range.
    static const std::vector<panelwick::fuzzing::KeyValues> table{
        {"host", {"mymac.local", "", "MyMac.local"}},
        {"expires", {"2027-03-01T12:00:00Z", "2028-02-29T23:59:59Z", "2027-02-29T00:00:00Z", "9999-12-31T23:59:59Z",
                     "0000-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "2027-03-01 12:00:00Z", "2027-03-01T12:00:00+01:00",
                     "2027-13-01T12:00:00Z", "2027-03-01T24:00:00Z", "2027-03-01T12:00:60Z", ""}},
        {"pin", {std::string(64, 'a'), ""}},
        {"fingerprint", {std::string(64, 'b'), ""}},
        {"router", {"00:1b:2c:03:4e:5f", "0:1B:2C:3:4E:5F", ""}},
        {"label", {"Home (Dec 26, 2026)", "", "a\nb"}},
    };
    // One start per file shape: an object and an array. When mutateJSON grows an array it appends
    // element 0 of an array start, here the Home network, but an empty object if it draws the
    // certificate.
    static const std::vector<Value> starts{
        Value{{"host", "mymac.local"}, {"expires", "2027-03-01T12:00:00Z"}, {"pin", std::string(64, 'a')}},
        Value::array({Value{{"router", "00:1b:2c:03:4e:5f"}, {"label", "Home"}}})};
    return panelwick::fuzzing::mutateJSON(data, size, maxSize, seed, table, starts);
}
