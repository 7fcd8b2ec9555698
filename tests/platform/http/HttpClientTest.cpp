/*
 * Runs the Linux HTTP client against a small HTTPS server in the same process. The server's test
 * route tells the client where to connect and which authority to accept, so made-up host names
 * work without name lookup. Each test sets server routes, sends a request and compares the outcome
 * with what the server recorded. Together they pin down which addresses are fetched, where a body
 * is cut, which time limit ends a transfer and which certificates are accepted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/http/HttpClient.hpp"
#include "support/TestHttpsServer.hpp"

namespace panelwick {
namespace {

using test::TestHttpsServer;
using Outcome = HttpAnswer::Outcome;

// The usual address rule in these tests; it is asked about a parsed address before that address is
// fetched.
bool httpsOnly(const Url& url) { return url.scheme == "https"; }

// The client is built from the server's route, so `server` has to stay declared before `client`.
class HttpClientTest : public ::testing::Test {
protected:
    TestHttpsServer server;
    std::unique_ptr<HttpClient> client = makeLinuxHttpClient(server.testRoute());

    // A request with a 1 MiB cap, 2 seconds allowed without progress and 30 seconds overall. Tests
    // change single fields where a limit matters.
    HttpGet get(const std::string& url, std::int64_t maxBytes = 1 << 20) {
        return HttpGet{.url = url, .maxBytes = maxBytes, .stallLimit = std::chrono::seconds(2),
                       .timeLimit = std::chrono::seconds(30), .allowAddress = httpsOnly};
    }
};

TEST_F(HttpClientTest, FetchesABodyWithTheGivenHeadersOnly) {
    server.route("/a", {.body = "hello"});
    auto request = get("https://downloads.test/a");
    request.headers = {"User-Agent: Quillaby/1.4.2"};
    auto answer = client->get(request);
    EXPECT_EQ(answer.outcome, Outcome::received) << answer.error;
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "hello");
    // Counts the bytes of the body, here the five of "hello".
    EXPECT_EQ(answer.received, 5);
    EXPECT_EQ(answer.finalUrl, "https://downloads.test/a");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["ua"], "Quillaby/1.4.2");
    EXPECT_EQ(seen[0]["host"], "downloads.test");
    // No cookies, no compression asked for.
    for (const auto& name : seen[0]["headers"]) EXPECT_TRUE(name == "Host" || name == "Accept" || name == "User-Agent") << name;

    server.route("/missing", {.status = 404, .body = "no"});
    answer = client->get(get("https://downloads.test/missing"));
    // An error status is still a complete answer: the outcome tells whether the transfer worked,
    // the status what the server said.
    EXPECT_EQ(answer.outcome, Outcome::received);
    EXPECT_EQ(answer.status, 404);
}

TEST_F(HttpClientTest, FollowsRedirectsHopByHopAskingAboutEach) {
    server.route("/a", {.status = 302, .body = "moved", .headers = {{"Location", "https://other.test/b"}}});
    server.route("/b", {.status = 301, .headers = {{"Location", "/c"}}});
    server.route("/c", {.body = "end"});
    std::vector<std::string> asked;
    auto request = get("https://downloads.test/a");
    // Records each address in the order the client asks. The first address is included, and the
    // relative "/c" must arrive already resolved against other.test, the host that sent it.
    request.allowAddress = [&](const Url& url) {
        asked.push_back(url.text);
        return true;
    };
    auto answer = client->get(request);
    EXPECT_EQ(answer.outcome, Outcome::received) << answer.error;
    EXPECT_EQ(answer.body, "end");
    EXPECT_EQ(answer.finalUrl, "https://other.test/c");
    EXPECT_EQ(asked, (std::vector<std::string>{"https://downloads.test/a", "https://other.test/b", "https://other.test/c"}));
}

TEST_F(HttpClientTest, RefusedAddressesAreNeverFetched) {
    server.route("/to-http", {.status = 302, .headers = {{"Location", "http://downloads.test/b"}}});
    server.route("/loop", {.status = 307, .headers = {{"Location", "/loop"}}});
    auto answer = client->get(get("https://downloads.test/to-http"));
    EXPECT_EQ(answer.outcome, Outcome::refused);
    // Only the redirect itself reached the server; its http target was refused before any request.
    EXPECT_EQ(server.requests().size(), 1u);

    auto first = get("https://downloads.test/loop");
    first.allowAddress = [](const Url&) { return false; };
    // The rule refuses the first address, so the server's count below must stay at 1.
    EXPECT_EQ(client->get(first).outcome, Outcome::refused);
    EXPECT_EQ(server.requests().size(), 1u) << "the first address is asked about too";

    auto noRule = get("https://downloads.test/to-http");
    noRule.allowAddress = nullptr;
    EXPECT_EQ(client->get(noRule).outcome, Outcome::refused) << "without a rule no redirect is followed";

    auto loop = get("https://downloads.test/loop");
    // The route redirects to itself. The first request and three followed redirects make 4
    // requests, and the redirect in the fourth answer is one too many.
    loop.maxRedirects = 3;
    // Earlier requests stay on the server's list, so only the difference counts.
    const auto before = server.requests().size();
    EXPECT_EQ(client->get(loop).outcome, Outcome::refused);
    EXPECT_EQ(server.requests().size() - before, 4u);

    // Plain http is never spoken, whatever the rule says.
    auto plain = get("http://downloads.test/a");
    plain.allowAddress = [](const Url&) { return true; };
    // The rule has allowed this address, so the outcome is `failed` and not `refused`.
    EXPECT_EQ(client->get(plain).outcome, Outcome::failed);
}

TEST_F(HttpClientTest, BodiesAreCutAsTheyArrive) {
    server.route("/endless", {.body = std::string(4096, 'x'), .endless = true});
    // The body never ends on its own, so the elapsed time shows that the cap stopped the transfer.
    const auto start = std::chrono::steady_clock::now();
    auto answer = client->get(get("https://downloads.test/endless", 16384));
    EXPECT_EQ(answer.outcome, Outcome::cut);
    EXPECT_EQ(answer.received, 16384);
    // The last block is trimmed to the cap: exactly 16384 bytes are kept however the data was
    // split on arrival.
    EXPECT_EQ(answer.body.size(), 16384u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A declared length past the cap is refused before the body comes.
    server.route("/declared", {.body = std::string(20000, 'y')});
    answer = client->get(get("https://downloads.test/declared", 16384));
    EXPECT_EQ(answer.outcome, Outcome::cut);
    // An upper bound only, because the declared 20000 bytes can end the transfer before any body
    // byte is taken.
    EXPECT_LE(answer.received, 16384);

    // A body exactly as long as the cap is complete, not cut.
    server.route("/exact", {.body = std::string(16384, 'z')});
    answer = client->get(get("https://downloads.test/exact", 16384));
    EXPECT_EQ(answer.outcome, Outcome::received);
    EXPECT_EQ(answer.received, 16384);

    // The server saw the client hang up on the endless body.
    bool hungUp = false;
    for (const auto& r : server.requests())
        if (r["path"] == "/endless") hungUp = r["hungUp"].get<bool>() && r["sent"].get<long long>() < 50'000'000;
    EXPECT_TRUE(hungUp);
}

TEST_F(HttpClientTest, AStalledBodyFails) {
    server.route("/stall", {.body = std::string(1000, 's'), .stallAfter = 10});
    auto request = get("https://downloads.test/stall");
    // The server stops after 10 of 1000 bytes. The overall limit stays at 30 seconds, so an end
    // within 10 must come from this one.
    request.stallLimit = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    auto answer = client->get(request);
    EXPECT_EQ(answer.outcome, Outcome::failed);
    EXPECT_FALSE(answer.error.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, BodiesGoToTheFileOnlyFromTheLastHop) {
    server.route("/a", {.status = 302, .body = "redirect body", .headers = {{"Location", "/b"}}});
    server.route("/b", {.body = "package"});
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/panelwick-http-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    auto request = get("https://downloads.test/a");
    // With a descriptor given, the body goes there and `answer.body` stays empty. The client
    // leaves the descriptor open, as the test reads from it afterwards.
    request.bodyFile = fd;
    auto answer = client->get(request);
    EXPECT_EQ(answer.outcome, Outcome::received);
    EXPECT_TRUE(answer.body.empty());
    char buffer[64] = {};
    // Seven bytes from offset 0 are "package" alone; text from the redirect's body would make the
    // file longer. The zeroed buffer ends the string for the comparison below.
    ASSERT_EQ(::pread(fd, buffer, sizeof buffer, 0), 7);
    EXPECT_EQ(std::string(buffer), "package");
    ::close(fd);
    ::unlink(name);
}

TEST(HttpClient, OnlyTheGivenAuthorityIsTrusted) {
    TestHttpsServer server, stranger;
    auto route = server.testRoute();
    // The route still leads to `server`, but now names the authority of another server, so the
    // certificate check is what fails.
    route.caFile = stranger.testRoute().caFile;
    server.route("/a", {.body = "x"});
    auto answer = makeLinuxHttpClient(route)->get(
        {.url = "https://downloads.test/a", .maxBytes = 100, .allowAddress = httpsOnly});
    EXPECT_EQ(answer.outcome, Outcome::failed);
    // The TLS handshake fails first, so no request line or header has been sent.
    EXPECT_TRUE(server.requests().empty());

    // A name the certificate does not carry.
    TestHttpsServer narrow({"downloads.test"});
    auto wrongName = narrow.testRoute();
    // Reuses the port after the last colon of the server's own entry, so that other.test leads to
    // the same server. The connection is then made and only the name in the certificate is wrong.
    wrongName.connectTo.push_back("other.test:443:127.0.0.1:" + wrongName.connectTo[0].substr(wrongName.connectTo[0].rfind(':') + 1));
    EXPECT_EQ(makeLinuxHttpClient(wrongName)->get({.url = "https://other.test/a", .maxBytes = 100, .allowAddress = httpsOnly}).outcome,
              Outcome::failed);
}

}  // namespace
}  // namespace panelwick
