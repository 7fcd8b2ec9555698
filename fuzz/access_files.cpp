// certificate.json and networks.json readers: any bytes give a record or none, and what
// they accept writes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/pairing/NetworkWatcher.hpp"
#include "agent/pairing/TLSIdentity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelwick;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto record = TLSIdentity::Record::parse(bytes)) {
        auto again = TLSIdentity::Record::parse(record->json());
        if (!again || *again != *record) std::abort();
    }
    if (auto networks = TrustedNetworks::decode(bytes)) {
        auto again = TrustedNetworks::decode(TrustedNetworks::encode(*networks));
        if (!again || *again != *networks) std::abort();
    }
    (void)NetworkWatcher::shortened(bytes);
    return 0;
}
