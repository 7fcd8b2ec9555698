// The update feed and the package tool's report come from outside: whatever they hold,
// an offer that comes out must keep every rule the updater relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "JsonMutator.hpp"
#include "core/updates/Updates.hpp"

using namespace panelwick;

// The same bytes serve three readers in turn: as a whole feed, as a bare version and as a signer's
// report. Only the first needs JSON, so the calls below also run when no offer comes out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string host = "downloads.example.com";

    if (auto offer = Updates::parse(text, host)) {
        // The cap is on the text as received, so an oversized feed must give no offer even when
        // its JSON is otherwise good.
        if (size > Updates::maxFeedBytes) std::abort();
        if (!Updates::isVersion(offer->version) || !Updates::isAllowed(offer->package, host)) std::abort();
        // A SHA-256 digest has 256 bits, four to a hex digit, hence 64 digits. Capitals are
        // refused below, so a digest accepted in capitals must come out in lower case.
        if (offer->sha256.size() != 64) std::abort();
        for (char c : offer->sha256)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        if (offer->size < 1 || offer->size > Updates::maxPackageBytes) std::abort();
    }
    // The order must be strict: if a version counted as newer than itself, an installed copy would
    // be offered the release it already is.
    if (Updates::isVersion(text) && Updates::isNewer(text, text)) std::abort();
    (void)Updates::isOurs(text, "AB12CD34EF");
    return 0;
}

// Feeds stay JSON and keep the shape the parser looks for, so most reach its checks: the
// version, and the package as a whole (good, or one rule broken), or its notes.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    using panelwick::json::Value;
    const std::string sha(64, 'a');
    // The host must stay the one the target passes to the parser, or even the good packages would
    // fail the address check and the later rules would hardly be reached.
    const std::string url = "https://downloads.example.com/quillaby/Quillaby.pkg";
    auto package = [&](Value u, Value s, Value n) { return Value{{"url", std::move(u)}, {"sha256", std::move(s)}, {"size", std::move(n)}}; };
    // Built once, on the first call, and reused for every later mutation. Values sit in pairs
    // around a limit where they can: 209715200 is 200 * 1024 * 1024 and 209715201 is one byte
    // more, just as digests of 64 and 63 digits differ by one.
    static const std::vector<panelwick::fuzzing::KeyValues> table{
        {"version", {"1.4.2", "10.20.30.40", "000001.0", "1", "1.2.3.4.5", "1..2", "1234567.0", "1.2-beta", " 1.2", ""}},
        {"package",
         {package(url, sha, 1), package(url, sha, 209715200), package(url, std::string(64, 'F'), 12345),
          package(url, sha, 0), package(url, sha, 209715201), package(url, std::string(63, 'a'), 1),
          package(url, std::string(64, 'g'), 1), package(url, sha, -1), package(url, sha, "1"),
          package("https://downloads.example.com/quillaby/sub/Quillaby%20Beta.pkg", sha, 1),
          package("https://downloads.example.com/quillaby/../Quillaby.pkg", sha, 1),
          package("https://downloads.example.com/quillaby//Quillaby.pkg", sha, 1),
          package("https://DOWNLOADS.example.com/quillaby/Quillaby.pkg", sha, 1),
          package("https://downloads.example.com:443/quillaby/Quillaby.pkg", sha, 1),
          package("https://downloads.example.com/quillaby/Quillaby.pkg?x=1", sha, 1),
          package("http://downloads.example.com/quillaby/Quillaby.pkg", sha, 1),
          package("https://downloads.example.com/other/Quillaby.pkg", sha, 1),
          package("https://downloads.example.com/quillaby/Quillaby.dmg", sha, 1), Value::object()}},
        {"notes", {"Faster start.", "", std::string(5000, 'n'), "K\u00fcche \U0001F373\nline", 5}},
    };
    static const std::vector<Value> starts{Value{{"version", "1.4.2"}, {"package", package(url, sha, 12345678)}}};
    return panelwick::fuzzing::mutateJSON(data, size, maxSize, seed, table, starts);
}
