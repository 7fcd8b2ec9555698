// Plain-HTTP requests to a device on the local network, against a small server on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/http/HttpClient.hpp"
#include "platform/common/Fd.hpp"

namespace panelwick {
namespace {

using Outcome = HttpAnswer::Outcome;

// Takes one connection at a time, keeps what it was sent, and answers `reply` (nothing at
// all when `silent`).
class OneShotServer {
public:
    // Binds to port 0 so that the kernel picks a free port, then asks which one it was. Listening
    // starts before the thread does, so a client may connect as soon as the constructor returns.
    explicit OneShotServer(std::string reply, bool silent = false) : reply_(std::move(reply)), silent_(silent) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_.get(), 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because `serve` uses the listener and the members set above.
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        // The thread looks at this flag between short waits of at most 50 ms, so the join below
        // does not hang when no client came.
        stop_ = true;
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Waits for the exchange to end, so the text can be read without a lock. It blocks until a
    // client has been served, and a silent server only ends through `stop_`, so this is for
    // servers that answer.
    std::string received() {
        thread_.join();
        // An empty thread takes the place of the joined one, because the destructor joins again
        // and joining a finished `std::thread` object twice throws.
        thread_ = std::thread([] {});
        return received_;
    }

private:
    void serve() {
        pollfd p{listener_.get(), POLLIN, 0};
        // poll gives 0 when its 50 ms pass without a client, which is the moment to look at
        // `stop_` again.
        while (!stop_ && ::poll(&p, 1, 50) == 0) {
        }
        if (stop_) return;
        Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char buffer[8192];
        // Read the head and as much body as the head announces.
        while (!stop_) {
            pollfd c{connection.get(), POLLIN, 0};
            if (::poll(&c, 1, 50) <= 0) continue;
            const auto n = ::read(connection.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
            // The head may arrive in several pieces, so the search runs over all text so far.
            const auto end = received_.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            // Stays 0 for a request without the header, such as a GET, which is then complete at
            // the blank line.
            std::size_t length = 0;
            if (const auto at = received_.find("Content-Length: "); at != std::string::npos)
                length = std::stoul(received_.substr(at + 16));
            // The 4 is the blank line's own "\r\n\r\n". With `end` at 120 and a length of 73,
            // reading goes on until 197 bytes are there.
            if (received_.size() >= end + 4 + length) break;
        }
        // Keeps the connection open without a word. Closing it would end the client's wait early,
        // and its time limit would not be tested.
        if (silent_) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        (void)::write(connection.get(), reply_.data(), reply_.size());
    }

    std::string reply_;
    bool silent_;
    Fd listener_;
    int port_ = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> stop_{false};
    // Written by the server thread and read only after a join.
    std::string received_;
    std::thread thread_;
};

// A complete answer with the right length. The reason phrase is a mere "X", since only the number
// counts.
std::string answer(const std::string& body, int status = 200) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(LocalHttp, GetsAndPutsStraightToTheDeviceWhateverTheProxy) {
    // A proxy in the environment must not be used: it leads nowhere.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    // Made after the proxy variables are set, so they are in force for its whole life.
    auto client = makeLinuxHttpClient();
    {
        OneShotServer server(answer(R"({"lights":[]})"));
        const auto got = client->local({.url = server.url("/elgato/lights"), .maxBytes = 4096});
        EXPECT_EQ(got.outcome, Outcome::received) << got.error;
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, R"({"lights":[]})");
        const auto request = server.received();
        EXPECT_TRUE(request.starts_with("GET /elgato/lights HTTP/1.1\r\n")) << request;
        EXPECT_EQ(request.find("Cookie"), std::string::npos);
    }
    {
        // An empty body with status 500: the length is 0, and the answer must still count as
        // received.
        OneShotServer server(answer("", 500));
        const std::string body = R"({"numberOfLights":1,"lights":[{"on":0,"brightness":50,"temperature":200}]})";
        const auto got = client->local({.method = "PUT",
                                        .url = server.url("/elgato/lights"),
                                        .headers = {"Content-Type: application/json"},
                                        .body = body,
                                        .maxBytes = 4096});
        EXPECT_EQ(got.outcome, Outcome::received) << got.error;
        EXPECT_EQ(got.status, 500);  // any status is an answer
        const auto request = server.received();
        EXPECT_TRUE(request.starts_with("PUT /elgato/lights HTTP/1.1\r\n")) << request;
        EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
        // libcurl can announce a body with "Expect: 100-continue" and wait for leave to send it.
        // This server never gives that leave, so the header must be absent.
        EXPECT_EQ(request.find("Expect:"), std::string::npos);
        // The body must follow the blank line unchanged and end the request, with no chunk framing
        // around it.
        EXPECT_TRUE(request.ends_with("\r\n\r\n" + body)) << request;
    }
    ::unsetenv("http_proxy");
    ::unsetenv("ALL_PROXY");
}

TEST(LocalHttp, LongAnswersAreCutAndSilentDevicesTimeOut) {
    auto client = makeLinuxHttpClient();
    {
        // 5000 bytes against a cap of 4096, so the body is over the limit while its declared
        // length is honest.
        OneShotServer server(answer(std::string(5000, 'x')));
        const auto got = client->local({.url = server.url("/elgato/lights"), .maxBytes = 4096});
        EXPECT_EQ(got.outcome, Outcome::cut);
        EXPECT_LE(got.body.size(), 4096u);
    }
    {
        OneShotServer server("", true);
        // The server accepts and reads but never answers, so only these 300 ms can end the call.
        const auto got = client->local(
            {.url = server.url("/elgato/lights"), .maxBytes = 4096, .timeLimit = std::chrono::milliseconds(300)});
        EXPECT_EQ(got.outcome, Outcome::failed);
    }
    // Only plain http to the device: nothing else is even tried.
    for (const auto* url : {"https://127.0.0.1:1/elgato/lights", "file:///etc/passwd", "not a url"}) {
        // The outcome is `refused` and not `failed`, which tells a rejected address from an
        // attempt that went wrong.
        const auto got = client->local({.url = url, .maxBytes = 4096});
        EXPECT_EQ(got.outcome, Outcome::refused) << url;
    }
    // The address would be acceptable here, so it is the method that is refused.
    EXPECT_EQ(client->local({.method = "DELETE", .url = "http://127.0.0.1:1/", .maxBytes = 4096}).outcome,
              Outcome::refused);
}

}  // namespace
}  // namespace panelwick
