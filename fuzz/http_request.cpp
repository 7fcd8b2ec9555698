// Request heads come from anyone on the network: the head search, the parser and the
// router must take any bytes, and the search must find the same end however the bytes
// are split into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/http/HTTP.hpp"
#include "core/http/Router.hpp"
#include "core/base/Text.hpp"

using namespace panelwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the read size for the incremental search.
    const std::size_t step = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::size_t scanned = 0;
    const auto whole = HTTPRequest::findHeadEnd(bytes, scanned);
    std::optional<std::size_t> pieced;
    scanned = 0;
    for (std::size_t have = 0; have < bytes.size() && !pieced;) {
        have = std::min(bytes.size(), have + step);
        pieced = HTTPRequest::findHeadEnd(bytes.substr(0, have), scanned);
        if (scanned > have) std::abort();
    }
    if (whole != pieced) std::abort();

    const std::string head = text::repairUTF8(bytes.substr(0, whole.value_or(bytes.size())));
    auto request = HTTPRequest::parse(head);
    if (!request) return 0;
    if (request->path.find('?') != std::string::npos) std::abort();
    for (const auto& [name, value] : request->headers) {
        if (name.find(':') != std::string::npos || name.find("\r\n") != std::string::npos) std::abort();
        if (value.find("\r\n") != std::string::npos) std::abort();
    }
    (void)request->cookie(Router::cookieName);
    (void)request->contentLength();

    static const Router loopback = Router::loopback(8442);
    static const Router devices = Router::devices("mymac.local", 443);
    for (const Router* router : {&loopback, &devices}) {
        for (int flags = 0; flags < 4; ++flags) {
            const Route route = router->route(*request, flags & 1, flags & 2, "3fa9");
            // Nothing is served to a Host the router does not name.
            auto host = request->header("host");
            if (!std::holds_alternative<Route::Refused>(route.value) &&
                (!host || !router->allowedHosts().contains(text::toLowerASCII(*host))))
                std::abort();
        }
    }
    // The body that may follow is read by the same server.
    (void)Router::pairingRequest(bytes.substr(std::min(bytes.size(), whole.value_or(bytes.size()) + 4)));
    return 0;
}
