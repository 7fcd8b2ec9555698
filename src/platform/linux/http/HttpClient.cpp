/*
 * Performs blocking HTTP requests with libcurl and reports how each one ended in an HttpAnswer.
 * The general path, get, walks https redirects itself: it judges an address, runs one hop through
 * fetch, and goes round again with the address that hop names, all under one deadline. The other
 * path, local, makes one plain http request and follows nothing. Both hand libcurl a Sink on their
 * own stack, which the callbacks fill with body bytes and with the reason they stopped a transfer.
 * After the transfer those flags are read before libcurl's own code, because they say more than it
 * does.
 */
#include "platform/http/HttpClient.hpp"

#include <algorithm>
#include <cerrno>
// The library is called through its table below, where the header's checking macros cannot go.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "platform/common/LateLibrary.hpp"

namespace panelwick {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl with the libraries it brings (about 4 MB mapped), loaded at the first request: an
// agent with updates off and no key lights or artwork never maps it.
struct Curl {
// A libcurl function has to be named in this list before code below can call it through lib().
#define PANELWICK_CURL_FUNCTIONS(X)                                                             \
    X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_setopt) \
    X(curl_easy_strerror) X(curl_global_init) X(curl_slist_append) X(curl_slist_free_all)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_CURL_FUNCTIONS)
#undef PANELWICK_CURL_FUNCTIONS
};

// None when the library is missing; set up once before any transfer.
const Curl* loadCurl() {
    // A static local is set once even when several threads arrive together. A failure is kept as
    // well: after one failed load, later requests get none without trying again.
    static const Curl* const curl = [] {
        const Curl* loaded = late::load<Curl>("libcurl.so.4");
        if (loaded && loaded->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) loaded = nullptr;
        return loaded;
    }();
    return curl;
}
// Only past a transfer's start, which loaded it.
const Curl& lib() { return *loadCurl(); }

// What the callbacks share with the call that started the transfer. It holds a reference to the
// answer and is handed to libcurl by address, so both must stay in place until the transfer
// returns.
struct Sink {
    HttpAnswer& answer;
    // Below zero the body is collected in the answer's memory, otherwise it is written to this
    // descriptor, which stays the caller's to close.
    int fd;
    std::int64_t maxBytes;
    std::chrono::seconds stallLimit;
    const std::atomic<bool>* abandon;
    // Counts from the Sink's making, so the wait for a connection and the first header falls under
    // the stall limit too.
    Clock::time_point lastData = Clock::now();
    // These flags tell apart stops that libcurl reports alike: a cut body and a failed write both
    // end as its write error.
    bool cut = false;
    bool writeFailed = false;
    bool stalled = false;
};

// A write may take only part of the data, so it goes on from where the last one ended; an
// interrupted write is tried again. False can leave a part of the data in the file.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// libcurl passes the byte count in the third argument; the second is always 1. Returning anything
// but that count ends the transfer.
std::size_t onData(char* data, std::size_t, std::size_t size, void* opaque) {
    auto& sink = *static_cast<Sink*>(opaque);
    sink.lastData = Clock::now();
    // With a limit of 10, 8 bytes received and 5 arriving, room is 2: two bytes are kept, received
    // becomes 10 and the answer is cut. A body of exactly 10 bytes is not cut.
    const std::int64_t room = sink.maxBytes - sink.answer.received;
    const std::size_t keep = static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, static_cast<std::int64_t>(size)));
    if (keep > 0) {
        if (sink.fd >= 0) {
            if (!writeAll(sink.fd, data, keep)) {
                sink.writeFailed = true;
                return 0;
            }
        } else {
            sink.answer.body.append(data, keep);
        }
        sink.answer.received += static_cast<std::int64_t>(keep);
    }
    if (keep < size) {
        sink.cut = true;
        return 0;  // stops the transfer now
    }
    return size;
}

// Headers count as a sign of life for the stall check; their content is not looked at.
std::size_t onHeader(char*, std::size_t, std::size_t size, void* opaque) {
    static_cast<Sink*>(opaque)->lastData = Clock::now();
    return size;
}

// libcurl's own low-speed check averages over several seconds; this one ends the transfer
// when nothing at all arrived for the stall limit.
int onProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A result other than zero makes libcurl abort. libcurl calls this about once a second while
    // nothing moves, so a stall is noticed slightly after its limit.
    auto& sink = *static_cast<Sink*>(opaque);
    if (sink.abandon && sink.abandon->load()) return 1;
    if (Clock::now() - sink.lastData < sink.stallLimit) return 0;
    sink.stalled = true;
    return 1;
}

// Other 3xx answers, such as 304, are handed to the caller as final.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// unique_ptr calls its deleter only for a pointer that is not null, and such a handle exists only
// after a successful load, so lib() has a table here.
struct EasyDeleter {
    void operator()(CURL* curl) const { lib().curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { lib().curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(std::optional<HttpTestRoute> route) : route_(std::move(route)) {}

    // Redirects are followed here and not by libcurl so that each new address passes the caller's
    // check before anything is sent to it.
    HttpAnswer get(const HttpGet& request) override {
        HttpAnswer answer;
        // One deadline for all hops together: a chain of slow redirects gets no fresh time.
        const auto deadline = Clock::now() + request.timeLimit;
        std::string url = request.url;
        for (int hop = 0;; ++hop) {
            // With maxRedirects at 3, hops 0 to 3 are fetched, four requests in all, and a further
            // redirect is refused at hop 4.
            if (hop > request.maxRedirects) {
                answer.outcome = HttpAnswer::Outcome::refused;
                answer.error = "too many redirects";
                return answer;
            }
            auto parsed = Url::parse(url);
            // Without an allowAddress function the first address needs only to parse and every
            // redirect is refused. With one, the first address is checked as well.
            const bool allowed = parsed && (hop == 0 || request.allowAddress) &&
                                 (!request.allowAddress || request.allowAddress(*parsed));
            if (!allowed) {
                answer.outcome = HttpAnswer::Outcome::refused;
                answer.error = "address not allowed: " + url;
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Zero must not reach libcurl, which takes a timeout of 0 as no limit at all.
            if (left.count() <= 0) {
                answer.outcome = HttpAnswer::Outcome::failed;
                answer.error = "time limit reached";
                return answer;
            }
            std::optional<std::string> next = fetch(request, url, left, answer);
            if (!next) return answer;
            url = std::move(*next);
        }
    }

    // One request with no redirects followed: a 3xx comes back as a received answer with its
    // status.
    HttpAnswer local(const LocalHttpRequest& request) override {
        HttpAnswer answer;
        answer.finalUrl = request.url;
        const auto parsed = Url::parse(request.url);
        if (!parsed || parsed->scheme != "http" || (request.method != "GET" && request.method != "PUT")) {
            answer.outcome = HttpAnswer::Outcome::refused;
            answer.error = "not a local http request: " + request.url;
            return answer;
        }
        // loadCurl is asked first because lib() dereferences its result unchecked.
        std::unique_ptr<CURL, EasyDeleter> curl(loadCurl() ? lib().curl_easy_init() : nullptr);
        if (!curl) {
            answer.outcome = HttpAnswer::Outcome::failed;
            answer.error = "cannot start a transfer";
            return answer;
        }
        std::unique_ptr<curl_slist, ListDeleter> headers;
        // A body this small goes with the request; no waiting for "100 Continue".
        auto lines = request.headers;
        // A name with nothing after the colon makes libcurl leave out a header it would add by
        // itself.
        lines.push_back("Expect:");
        for (const auto& header : lines) {
            curl_slist* grown = lib().curl_slist_append(headers.get(), header.c_str());
            if (!grown) break;
            // Append gives back the head of the list, the same pointer once the list has an entry.
            // Ownership is let go before reset, which would otherwise free the list it is about to
            // hold.
            headers.release();
            headers.reset(grown);
        }
        const auto limit = std::chrono::seconds(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(request.timeLimit).count() + 1));
        // No descriptor, so the body goes to memory, and no abandon flag.
        Sink sink{answer, -1, request.maxBytes, limit, nullptr};
        char errorText[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        lib().curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        lib().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
        lib().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Straight to the device, whatever the environment names as a proxy.
        lib().curl_easy_setopt(c, CURLOPT_PROXY, "");
        lib().curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        // Keeps libcurl from using signals for its timeouts, which would disturb other threads of
        // the process.
        lib().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (request.method == "PUT") {
            // Setting the body fields makes the request a POST; this replaces the method word.
            // libcurl does not copy the body, so the request must outlive the transfer.
            lib().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
            lib().curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            lib().curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        } else {
            lib().curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        lib().curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        lib().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
        lib().curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        lib().curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        lib().curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
        lib().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        lib().curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
        // At most 2 s to connect: a limit of 5000 ms gives 2000, one of 800 ms gives 800.
        lib().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(request.timeLimit.count(), 2000)));
        // Stops early when the announced length is over the limit; onData counts the bytes of
        // answers that announce none.
        lib().curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));

        const CURLcode code = lib().curl_easy_perform(c);
        lib().curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
        if (sink.cut || code == CURLE_FILESIZE_EXCEEDED) {
            answer.outcome = HttpAnswer::Outcome::cut;
            answer.error = "the answer is larger than " + std::to_string(request.maxBytes) + " bytes";
        } else if (code != CURLE_OK) {
            answer.outcome = HttpAnswer::Outcome::failed;
            answer.error = errorText[0] ? std::string(errorText) : lib().curl_easy_strerror(code);
        } else {
            // Received says only that the exchange completed: a 404 lands here too, and the caller
            // reads the status.
            answer.outcome = HttpAnswer::Outcome::received;
        }
        return answer;
    }

private:
    // One hop. Gives the next address when the answer is a redirect, else none with the
    // answer filled in.
    std::optional<std::string> fetch(const HttpGet& request, const std::string& url, std::chrono::milliseconds left,
                                     HttpAnswer& answer) {
        // The answer may still hold the previous hop's redirect page, so each hop starts empty.
        answer.body.clear();
        answer.received = 0;
        answer.status = 0;
        answer.finalUrl = url;
        // The file is emptied and rewound for the same reason: a short body after a longer one
        // would keep the old tail. The descriptor must therefore be one that can seek.
        if (request.bodyFile >= 0 && (::ftruncate(request.bodyFile, 0) != 0 || ::lseek(request.bodyFile, 0, SEEK_SET) != 0)) {
            answer.outcome = HttpAnswer::Outcome::failed;
            answer.error = "the body cannot be written";
            return std::nullopt;
        }

        std::unique_ptr<CURL, EasyDeleter> curl(loadCurl() ? lib().curl_easy_init() : nullptr);
        if (!curl) {
            answer.outcome = HttpAnswer::Outcome::failed;
            answer.error = "cannot start a transfer";
            return std::nullopt;
        }
        std::unique_ptr<curl_slist, ListDeleter> headers;
        for (const auto& header : request.headers) {
            curl_slist* grown = lib().curl_slist_append(headers.get(), header.c_str());
            if (!grown) break;
            headers.release();
            headers.reset(grown);
        }
        // libcurl keeps just the pointer to a list, so this one and the headers are owned here
        // until the transfer is over.
        std::unique_ptr<curl_slist, ListDeleter> connectTo;
        if (route_) {
            for (const auto& entry : route_->connectTo) {
                curl_slist* grown = lib().curl_slist_append(connectTo.get(), entry.c_str());
                if (!grown) break;
                connectTo.release();
                connectTo.reset(grown);
            }
        }

        Sink sink{answer, request.bodyFile, request.maxBytes, request.stallLimit, request.abandon.get()};
        char errorText[CURL_ERROR_SIZE] = {};
        CURL* c = curl.get();
        lib().curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // Redirects are bound to this too, since each hop comes through here: one to plain http
        // fails.
        lib().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        lib().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        lib().curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        lib().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        lib().curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        lib().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
        lib().curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        lib().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        lib().curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // With 30000 ms left and a stall limit of 10 s, connecting may take 10000 ms; with 4000 ms
        // left, 4000.
        lib().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min<std::int64_t>(left.count(), request.stallLimit.count() * 1000)));
        lib().curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        lib().curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
        // Progress calls are off by default; without this line onProgress would never run, and
        // neither stalls nor abandoning would end a transfer.
        lib().curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        lib().curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        lib().curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
        lib().curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
        lib().curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        lib().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 asks that the certificate carry the host's name.
        lib().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (route_) {
            // Changes only where the connection goes. The address, and the name the certificate is
            // checked against, stay those of the URL, so the route's own CA file has to vouch for
            // that name.
            lib().curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
            lib().curl_easy_setopt(c, CURLOPT_CAINFO, route_->caFile.c_str());
            lib().curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<char*>(nullptr));
            lib().curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        }

        const CURLcode code = lib().curl_easy_perform(c);
        lib().curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
        // Tested before the general failure, because a transfer stopped by onData also returns an
        // error code.
        if (sink.cut || code == CURLE_FILESIZE_EXCEEDED) {
            answer.outcome = HttpAnswer::Outcome::cut;
            answer.error = "the answer is larger than " + std::to_string(request.maxBytes) + " bytes";
            return std::nullopt;
        }
        if (code != CURLE_OK) {
            answer.outcome = HttpAnswer::Outcome::failed;
            // The causes known here come first; libcurl's text would speak only of a failed write
            // or an aborted callback.
            if (sink.writeFailed) answer.error = "the body cannot be written";
            else if (sink.abandon && sink.abandon->load()) answer.error = "abandoned";
            else if (sink.stalled) answer.error = "nothing arrived for " + std::to_string(request.stallLimit.count()) + " s";
            else answer.error = errorText[0] ? std::string(errorText) : lib().curl_easy_strerror(code);
            return std::nullopt;
        }
        char* location = nullptr;
        // libcurl gives the target as a full address, also when the header held a relative one.
        // The text belongs to the handle, which is freed on return, hence the copy. A redirect
        // status without a target counts as a received answer.
        if (isRedirect(answer.status) && lib().curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            return std::string(location);
        answer.outcome = HttpAnswer::Outcome::received;
        return std::nullopt;
    }

    // Set at construction and only read afterwards; none means ordinary connections and the
    // default certificates.
    std::optional<HttpTestRoute> route_;
};

}  // namespace

std::unique_ptr<HttpClient> makeLinuxHttpClient() { return std::make_unique<CurlHttpClient>(std::nullopt); }

std::unique_ptr<HttpClient> makeLinuxHttpClient(HttpTestRoute testRoute) {
    return std::make_unique<CurlHttpClient>(std::move(testRoute));
}

}  // namespace panelwick
