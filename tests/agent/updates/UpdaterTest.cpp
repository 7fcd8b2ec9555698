/*
 * Exercises Updater from the feed request through the offer and the timetable to the download, its
 * checks and the opening of the package. A test builds the updater with make(), scripts the
 * answers, starts a check or install and then runs the scheduler by hand, since results arrive
 * through queued work. The first fixture answers from a fake HTTP client; the install fixture
 * swaps in a real one that talks to a local HTTPS server. The last test calls the verification
 * step directly, without an Updater. Notes and recorded requests outlive a rebuilt updater, so
 * tests clear them or compare with an earlier count.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>

#include "agent/updates/Updater.hpp"
#include "core/base/Digest.hpp"
#include "core/base/Hex.hpp"
#include "platform/http/HttpClient.hpp"
#include "support/fakes/FakeBundle.hpp"
#include "support/fakes/FakeHttpClient.hpp"
#include "support/fakes/FakeProcessRunner.hpp"
#include "support/fakes/FakeWorkspace.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkQueue.hpp"
#include "support/ScriptedRandom.hpp"
#include "support/TempHome.hpp"
#include "support/TestHttpsServer.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Outcome = Updater::Outcome;
using test::FakeHttpClient;
using test::FakeProcessRunner;
using test::ManualScheduler;
using test::ManualWorkQueue;

// These texts are compared in full with the reasons the updater gives, so a change of wording
// there has to be repeated here.
const char* const unreachable = "The downloads site could not be reached. Check this computer is online and try again.";
const char* const notUnderstood = "The downloads site gave an answer that was not understood.";
const char* const checksFailed = "The download did not pass its checks, so it was thrown away. Nothing was installed.";
const char* const notDownloaded = "The update could not be downloaded.";
const char* const cannotFetch = "That update cannot be fetched.";

// These values have to stay in step: the host also appears inside packageURL, and the team inside
// the certificate line of signedOutput.
const std::string host = "downloads.test";
const std::string team = "AB12CD34EF";
const std::string packageURL = "https://downloads.test/quillaby/Quillaby-1.5.0.pkg";

// Pastes its arguments into the JSON without escaping, so a quote or backslash in the version or
// notes would break the feed. The default digest and size are the ones the expected offer in
// CheckOutcomes repeats.
std::string feedFor(const std::string& version, const std::string& notes = "", const std::string& sha = std::string(64, 'a'),
                    std::int64_t size = 1000) {
    return "{\"version\":\"" + version + "\",\"notes\":\"" + notes + "\",\"package\":{\"url\":\"" + packageURL +
           "\",\"sha256\":\"" + sha + "\",\"size\":" + std::to_string(size) + "}}";
}

// Tool output that counts as a pass when the exit code is 0. The install failures below show that
// neither the words nor the exit code is enough alone.
const std::string signedOutput =
    "Package \"Quillaby-1.5.0.pkg\":\n"
    "   Status: signed by a developer certificate issued by Apple for distribution\n"
    "   Notarization: trusted by the Apple notary service\n"
    "   Certificate Chain:\n"
    "    1. Developer ID Installer: Pellamor Ltd (AB12CD34EF)\n";

// A private temporary folder per test.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp fills in the final name inside this string, so path can only be set after the
        // call.
        std::string pattern = (fs::temp_directory_path() / "panelwick-updater-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~TempFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Lists direct children only, in no fixed order, so it suits checks for an empty folder or a
    // single entry.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
        return out;
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() { bundle.versionText = "1.4.0"; }

    void make(UpdaterSetup setup) {
        // The new updater is built before the assignment destroys the old one. client is read
        // here, so a fixture that wants another client must set it before calling make().
        updater = std::make_unique<Updater>(scheduler, queue, bundle, *client, processes, workspace, random, std::move(setup));
        updater->note = [this](const std::string& text) { notes.push_back(text); };
    }
    void make() { make(UpdaterSetup{.site = UpdateSite::make(host, team), .temporaryFolder = temp.path.string()}); }

    // Empty means the callback had not run even after all pending work was done, which is
    // different from a Failed outcome.
    std::optional<Outcome> checkNow() {
        std::optional<Outcome> got;
        updater->check([&](Outcome o) { got = std::move(o); });
        scheduler.runPending();
        return got;
    }

    // The queue is built on the scheduler, so the scheduler has to be declared first.
    ManualScheduler scheduler;
    ManualWorkQueue queue{scheduler};
    test::FakeBundle bundle;
    FakeHttpClient http;
    // Points at the fake by default; the install fixture redirects it to a real client.
    HttpClient* client = &http;
    FakeProcessRunner processes;
    test::FakeWorkspace workspace;
    test::SeededRandom random{3};
    TempFolder temp;
    std::vector<std::string> notes;
    // Declared last so that it is destroyed first, while the fakes it was built on still exist.
    std::unique_ptr<Updater> updater;
};

TEST_F(UpdaterTest, TheFeedRequest) {
    make();
    http.answer = FakeHttpClient::answering(feedFor("1.4.0"));
    checkNow();
    ASSERT_EQ(http.requests().size(), 1u);
    const HttpGet request = http.requests()[0];
    EXPECT_EQ(request.url, "https://downloads.test/quillaby/latest.json");
    EXPECT_THAT(request.headers, ElementsAre("User-Agent: Quillaby/1.4.0"));
    EXPECT_EQ(request.maxBytes, 16384);
    EXPECT_EQ(request.timeLimit, 60s);
    EXPECT_EQ(request.stallLimit, 20s);
    ASSERT_TRUE(request.allowAddress);
    // A hop may go to another host, but it must be https, on port 443 whether written or implied,
    // and carry no user name. This governs hops only: CheckOutcomes shows that an answer whose
    // final address is on another host is still rejected.
    for (const char* hop : {"https://downloads.test/x", "https://cdn.other.test/y", "https://downloads.test:443/x"})
        EXPECT_TRUE(request.allowAddress(*Url::parse(hop))) << hop;
    for (const char* hop : {"http://downloads.test/x", "https://downloads.test:8443/x", "https://u@downloads.test/x",
                            "ftp://downloads.test/x"})
        EXPECT_FALSE(request.allowAddress(*Url::parse(hop))) << hop;
}

TEST_F(UpdaterTest, CheckOutcomes) {
    struct Case {
        const char* name;
        std::function<HttpAnswer(const HttpGet&)> answer;
        Outcome outcome;
        std::vector<std::string> notes;
    };
    // What the feed of the first case must parse into, field by field; Outcome equality compares
    // the whole offer.
    const UpdateOffer offer{.version = "1.5.0", .package = packageURL, .sha256 = std::string(64, 'a'), .size = 1000,
                            .notes = "Faster."};
    // Builds an answer with a chosen final address, outcome and status. The inner lambda captures
    // by copy because it runs long after these parameters are gone. The default body is a valid
    // newer feed, so the 404 and other-host cases fail despite a body that would parse.
    auto from = [](std::string url, HttpAnswer::Outcome how, long status = 200, std::string body = feedFor("1.5.0")) {
        return [=](const HttpGet&) {
            return HttpAnswer{.outcome = how, .status = status, .finalUrl = url, .body = body,
                              .received = static_cast<std::int64_t>(body.size())};
        };
    };
    const std::string feed = "https://downloads.test/quillaby/latest.json";
    const std::string unreachableNote = "Updates: the downloads site could not be reached";
    const std::string ignoredNote = "Updates: the answer from the downloads site was not understood, so it was ignored";
    const Case cases[] = {
        {"newer", FakeHttpClient::answering(feedFor("1.5.0", "Faster.")), {Outcome::Newer{offer}},
         {"Updates: version 1.5.0 is available (this is 1.4.0)"}},
        {"the same", FakeHttpClient::answering(feedFor("1.4.0")), {Outcome::Latest{}}, {}},
        {"the same, written longer", FakeHttpClient::answering(feedFor("1.4.0.0")), {Outcome::Latest{}}, {}},
        {"older", FakeHttpClient::answering(feedFor("1.3.9")), {Outcome::Latest{}}, {}},
        {"not found", from(feed, HttpAnswer::Outcome::received, 404), {Outcome::Failed{unreachable}}, {unreachableNote}},
        {"no answer", from(feed, HttpAnswer::Outcome::failed, 0, ""), {Outcome::Failed{unreachable}}, {unreachableNote}},
        {"redirect refused", from(feed, HttpAnswer::Outcome::refused, 302, ""), {Outcome::Failed{unreachable}},
         {unreachableNote}},
        {"answered by another host", from("https://other.test/quillaby/latest.json", HttpAnswer::Outcome::received),
         {Outcome::Failed{unreachable}}, {unreachableNote}},
        {"not JSON", from(feed, HttpAnswer::Outcome::received, 200, "<html>"), {Outcome::Failed{notUnderstood}},
         {ignoredNote}},
        {"empty body", from(feed, HttpAnswer::Outcome::received, 200, ""), {Outcome::Failed{notUnderstood}},
         {ignoredNote}},
        // The first 16384 bytes of a longer answer may look whole; a cut answer never counts.
        {"too long", from(feed, HttpAnswer::Outcome::cut, 200, feedFor("1.5.0") + std::string(100, ' ')),
         {Outcome::Failed{notUnderstood}}, {ignoredNote}},
    };
    for (const auto& c : cases) {
        // A fresh updater per case keeps an offer found by one row from satisfying the offer()
        // check of the next.
        make();
        notes.clear();
        http.answer = c.answer;
        EXPECT_EQ(checkNow(), c.outcome) << c.name;
        EXPECT_EQ(notes, c.notes) << c.name;
        // An offer is held exactly when the outcome is Newer.
        EXPECT_EQ(updater->offer().has_value(), std::holds_alternative<Outcome::Newer>(c.outcome.value)) << c.name;
    }
}

TEST_F(UpdaterTest, TheOfferFollowsTheVerdicts) {
    make();
    http.answer = FakeHttpClient::answering(feedFor("1.5.0"));
    checkNow();
    ASSERT_TRUE(updater->offer());
    // Failures leave it in place.
    http.answer = FakeHttpClient::answering("nonsense");
    checkNow();
    http.answer = nullptr;
    checkNow();
    EXPECT_EQ(updater->offer()->version, "1.5.0");
    // The same offer is not noted again; changed notes make it another one.
    notes.clear();
    http.answer = FakeHttpClient::answering(feedFor("1.5.0"));
    checkNow();
    EXPECT_TRUE(notes.empty());
    // The version is unchanged, so the line noted is the same as before; it appears again because
    // the notes are part of what makes two offers equal.
    http.answer = FakeHttpClient::answering(feedFor("1.5.0", "Now with notes."));
    checkNow();
    EXPECT_THAT(notes, ElementsAre("Updates: version 1.5.0 is available (this is 1.4.0)"));
    // The running version offered again clears it.
    http.answer = FakeHttpClient::answering(feedFor("1.4.0"));
    checkNow();
    EXPECT_FALSE(updater->offer());
}

TEST_F(UpdaterTest, CopiesThatCannotCheck) {
    struct Case {
        std::optional<std::string> version;
        std::optional<UpdateSite> site;
        const char* text;
    };
    // Each row breaks one precondition: a version exists, it can be compared, and a site is set.
    // The row without a site must stay last, because the checks after the loop use the updater it
    // leaves behind.
    const Case cases[] = {
        {std::nullopt, UpdateSite::make(host, team), "This copy has no version number (it was not built as an app)."},
        {"1.4 beta", UpdateSite::make(host, team),
         "This copy's version number cannot be compared with the versions on the downloads site."},
        {"1.4.0", std::nullopt, "This copy was built without a downloads site, so it cannot check for updates."},
    };
    for (const auto& c : cases) {
        bundle.versionText = c.version;
        make(UpdaterSetup{.site = c.site, .temporaryFolder = temp.path.string()});
        notes.clear();
        std::optional<Outcome> got;
        // Called directly instead of through checkNow(), which would run the scheduler: the
        // refusal has to arrive before check() returns.
        updater->check([&](Outcome o) { got = o; });
        EXPECT_EQ(got, (Outcome{Outcome::Failed{c.text}})) << "answered at once";
        EXPECT_TRUE(http.requests().empty());
        EXPECT_TRUE(notes.empty());
        // A refused check does not count as a check.
        EXPECT_FALSE(updater->lastChecked());
    }

    // Without a site the agent says so once updates are asked for, and schedules nothing.
    updater->setEnabled(true);
    EXPECT_THAT(notes, ElementsAre("Updates: this copy was built without a downloads site, so it does not look for updates"));
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    std::optional<std::string> reason;
    updater->install({.version = "1.5.0", .package = packageURL}, [&](std::optional<std::string> r) { reason = r; });
    EXPECT_EQ(reason, cannotFetch);
}

// Times count from setEnabled(true). The first check comes at 60 s and the ticks fall on multiples
// of 1800 s; a tick starts a check only if the last one began at least 28800 s earlier.
TEST_F(UpdaterTest, Schedule) {
    make();
    http.answer = FakeHttpClient::answering(feedFor("1.4.0"));
    auto checks = [&] { return http.requests().size(); };
    updater->setEnabled(true);
    scheduler.advance(59s);
    EXPECT_EQ(checks(), 0u);
    scheduler.advance(1s);
    EXPECT_EQ(checks(), 1u) << "first check a minute on";
    // The next at the first half-hour tick at least eight hours after the last one started.
    scheduler.advance(30540s - 1s);  // 30599 s since enabling
    EXPECT_EQ(checks(), 1u);
    scheduler.advance(1s);
    EXPECT_EQ(checks(), 2u) << "at 30600 s";
    // 30600 + 28800 = 59400 s, which is 33 times 1800. Exactly eight hours is enough, so the
    // comparison has to include equality.
    scheduler.advance(28800s);
    EXPECT_EQ(checks(), 3u) << "exactly eight hours later, at a tick";

    // A check from the menu pushes the next automatic one back.
    make();
    // The clock starts anew with this updater, and the one it replaced must add no checks of its
    // own.
    updater->setEnabled(true);
    scheduler.advance(60s);
    const auto before = checks();
    // 60 + 2940 = 3000 s. The check made here moves the earliest next one to 3000 + 28800 = 31800
    // s, past the tick at 30600 s, so the tick at 32400 s is the first to qualify.
    scheduler.advance(2940s);  // minute 50
    checkNow();
    EXPECT_EQ(checks(), before + 1);
    scheduler.advance(30600s - 3000s);
    EXPECT_EQ(checks(), before + 1) << "the tick at 30600 s is too soon after minute 50";
    scheduler.advance(1800s);
    EXPECT_EQ(checks(), before + 2) << "the tick at 32400 s";
}

TEST_F(UpdaterTest, SwitchingOffAndOnAgain) {
    make();
    http.answer = FakeHttpClient::answering(feedFor("1.5.0"));
    updater->setEnabled(true);
    scheduler.advance(60s);
    ASSERT_TRUE(updater->offer());
    updater->setEnabled(false);
    EXPECT_FALSE(updater->offer()) << "off forgets the offer";
    // Switching off drops the offer but keeps the time of the last check.
    EXPECT_TRUE(updater->lastChecked());
    const auto before = http.requests().size();
    scheduler.advance(5h);
    EXPECT_EQ(http.requests().size(), before) << "no checks while off";

    // On again: a fresh first check a minute later, whatever the last check.
    updater->setEnabled(true);
    // The repeated call must not start a second timer; two would show as two requests a minute
    // later.
    updater->setEnabled(true);
    scheduler.advance(60s);
    // The last check was only about five hours ago, so the eight-hour rule does not hold back the
    // first check after switching on.
    EXPECT_EQ(http.requests().size(), before + 1);

    // A first check pending while updates went off does nothing when it fires.
    make();
    updater->setEnabled(true);
    scheduler.advance(30s);
    updater->setEnabled(false);
    // 30 + 60 = 90 s, which passes the 60 s mark at which the pending first check would have run.
    scheduler.advance(60s);
    EXPECT_EQ(http.requests().size(), before + 1);

    // Off, a check from the menu still runs and its offer is kept.
    EXPECT_EQ(checkNow(), (Outcome{Outcome::Newer{*Updates::parse(feedFor("1.5.0"), host)}}));
    EXPECT_TRUE(updater->offer());
}

// Work already handed to the queue may run after the updater is destroyed. It must then neither
// call back nor open anything.
TEST_F(UpdaterTest, NothingIsCalledBackOnceTheUpdaterIsGone) {
    // Stepped mode holds queued work until runAll(), which leaves the check and the install
    // unfinished when the updater goes.
    ManualWorkQueue stepped(scheduler, ManualWorkQueue::Mode::stepped);
    auto gone = std::make_unique<Updater>(scheduler, stepped, bundle, http, processes, workspace, random,
                                          UpdaterSetup{.site = UpdateSite::make(host, team)});
    http.answer = FakeHttpClient::answering(feedFor("1.5.0"));
    bool called = false;
    gone->check([&](Outcome) { called = true; });
    gone->install({.version = "1.5.0", .package = packageURL, .sha256 = std::string(64, 'a'), .size = 1},
                  [&](std::optional<std::string>) { called = true; });
    // Shows that the install was accepted and is under way; had it been refused, the rest would
    // prove nothing about late work.
    EXPECT_TRUE(gone->busy());
    gone.reset();
    // Both are needed: the queue runs the held work, and the scheduler then delivers whatever that
    // work posted back.
    stepped.runAll();
    scheduler.runPending();
    EXPECT_FALSE(called);
    EXPECT_TRUE(workspace.opened.empty());
}

// The first address has the wrong host, the second the right host without https. Both are refused
// before install() returns, with no request, no note and no busy state.
TEST_F(UpdaterTest, InstallRefusals) {
    make();
    std::vector<std::optional<std::string>> reasons;
    auto keep = [&](std::optional<std::string> r) { reasons.push_back(r); };
    updater->install({.version = "1.5.0", .package = "https://other.test/quillaby/x.pkg", .size = 1}, keep);
    updater->install({.version = "1.5.0", .package = "http://downloads.test/quillaby/x.pkg", .size = 1}, keep);
    EXPECT_THAT(reasons, ElementsAre(cannotFetch, cannotFetch));
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(updater->busy());
}

// Downloads from a real HTTPS server on loopback, with a fake package check tool.
class UpdaterInstallTest : public UpdaterTest {
protected:
    // The members below are already built when this body runs, so curl exists. Tests call make()
    // afterwards and so get the real client.
    UpdaterInstallTest() {
        client = curl.get();
        processes.answer = [](const ProcessRequest&) { return FakeProcessRunner::exited(0, signedOutput); };
    }
    // curl belongs to this class and is destroyed before the members of the base, so the updater
    // built on it has to go first.
    ~UpdaterInstallTest() override { updater.reset(); }

    // The stall limit is cut to one second so that the stalled-body case ends quickly.
    UpdaterSetup setup() const {
        return UpdaterSetup{.site = UpdateSite::make(host, team),
                            .packageTool = "/usr/sbin/pkgutil",
                            .temporaryFolder = temp.path.string(),
                            .stallLimit = 1s};
    }
    // Digest and size are taken from the body, so the offer matches it exactly; failure cases then
    // spoil one field.
    UpdateOffer offerFor(const std::string& body) const {
        return {.version = "1.5.0", .package = packageURL, .sha256 = hex::lower(SHA256::hash(body)),
                .size = static_cast<std::int64_t>(body.size())};
    }
    // Success is an empty reason, so the starting text tells a callback that never ran from one
    // that reported success.
    std::optional<std::string> install(const UpdateOffer& offer) {
        std::optional<std::string> reason = "not called";
        updater->install(offer, [&](std::optional<std::string> r) { reason = r; });
        scheduler.runPending();
        return reason;
    }

    test::TestHttpsServer server;
    // Built from the server's route, so the server must be declared before it.
    std::unique_ptr<HttpClient> curl = makeLinuxHttpClient(server.testRoute());
    // 3145728 bytes of filler plus three, 3145731 in all. The distinct ending falls in a last,
    // partial piece, so hashing that lost the tail would not match.
    const std::string package = std::string(3 << 20, 'p') + "end";  // more than one hashing piece
};

TEST_F(UpdaterInstallTest, AGoodPackageIsCheckedAndOpened) {
    make(setup());
    server.route("/quillaby/Quillaby-1.5.0.pkg", {.body = package});
    EXPECT_EQ(install(offerFor(package)), std::nullopt);
    EXPECT_FALSE(updater->busy());
    EXPECT_THAT(notes, ElementsAre("Updates: fetching version 1.5.0",
                                   "Updates: version 1.5.0 passed its checks (SHA-256, Developer ID, notarised); "
                                   "opening Installer"));
    ASSERT_EQ(workspace.opened.size(), 1u);
    const fs::path opened = workspace.opened[0];
    EXPECT_EQ(opened.filename(), "Quillaby-1.5.0.pkg");
    // The file lies one folder below the temporary folder, as
    // Quillaby-update-<UUID>/Quillaby-1.5.0.pkg, hence parent_path() twice.
    EXPECT_EQ(opened.parent_path().parent_path(), temp.path);
    const std::string folder = opened.parent_path().filename().string();
    EXPECT_TRUE(folder.starts_with("Quillaby-update-")) << folder;
    // 16 characters of prefix and 36 of UUID.
    EXPECT_EQ(folder.size(), 16u + 36u);
    EXPECT_EQ(folder.substr(16).find_first_not_of("0123456789ABCDEF-"), std::string::npos) << "upper-case UUID";
    struct stat info {};
    ASSERT_EQ(::stat(opened.parent_path().c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits; the folder must be
    // open to its owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(test::TempHome::read(opened), package);
    EXPECT_THAT(temp.entries(), ElementsAre(folder)) << "the download itself is gone";
    ASSERT_EQ(processes.requests().size(), 1u);
    EXPECT_EQ(processes.requests()[0].program, "/usr/sbin/pkgutil");
    // The tool is given the very path that is opened, so what was checked is what gets installed.
    EXPECT_THAT(processes.requests()[0].arguments, ElementsAre("--check-signature", opened.string()));
    // The download carried no header of the program's own.
    EXPECT_EQ(server.requests().back()["ua"], nullptr);
}

TEST_F(UpdaterInstallTest, FailuresThrowTheDownloadAway) {
    using Answer = test::TestHttpsServer::Answer;
    struct Case {
        const char* name;
        Answer answer;
        // Spoils the matching offer; empty leaves it correct.
        std::function<void(UpdateOffer&)> offer;
        // Answers for the package tool; empty stands for a tool that cannot start.
        std::function<ProcessResult(const ProcessRequest&)> tool;
        const char* reason;
    };
    const auto good = [](const ProcessRequest&) { return FakeProcessRunner::exited(0, signedOutput); };
    const std::string path = "/quillaby/Quillaby-1.5.0.pkg";
    // Trouble in the transfer gives notDownloaded, while a finished or overlong download that does
    // not match gives checksFailed. The endless body must be given up once it exceeds the 1000
    // bytes offered. Unlike a feed hop, a redirect to another host ends the download. The digest
    // case swaps one hex digit for another, so the digest stays well formed and only the
    // comparison can fail.
    const Case cases[] = {
        {"shorter than offered", {.body = package}, [](UpdateOffer& o) { o.size += 1; }, good, checksFailed},
        {"longer than offered", {.body = package}, [](UpdateOffer& o) { o.size -= 1; }, good, checksFailed},
        {"endless", {.body = std::string(4096, 'x'), .endless = true}, [](UpdateOffer& o) { o.size = 1000; }, good, checksFailed},
        {"digest differs", {.body = package}, [](UpdateOffer& o) { o.sha256[0] = o.sha256[0] == '0' ? '1' : '0'; }, good,
         checksFailed},
        {"redirect to another host", {.status = 302, .headers = {{"Location", "https://other.test/quillaby/x.pkg"}}},
         nullptr, good, notDownloaded},
        {"redirect to http", {.status = 301, .headers = {{"Location", "http://downloads.test/quillaby/x.pkg"}}}, nullptr,
         good, notDownloaded},
        {"redirect to another port", {.status = 307, .headers = {{"Location", "https://downloads.test:8443/quillaby/x.pkg"}}},
         nullptr, good, notDownloaded},
        {"stalled body", {.body = package, .stallAfter = 1000}, nullptr, good, notDownloaded},
        {"not found", {.status = 404, .body = "no"}, nullptr, good, notDownloaded},
        {"tool says no", {.body = package}, nullptr,
         [](const ProcessRequest&) { return FakeProcessRunner::exited(0, "Status: no signature\n"); }, checksFailed},
        {"tool fails with the right words", {.body = package}, nullptr,
         [](const ProcessRequest&) { return FakeProcessRunner::exited(1, signedOutput); }, checksFailed},
        {"tool cannot start", {.body = package}, nullptr, nullptr, checksFailed},
    };
    for (const auto& c : cases) {
        // The updater is new for each row, but notes, opened files and the server are shared, so
        // they are cleared or replaced before the install.
        make(setup());
        notes.clear();
        workspace.opened.clear();
        processes.answer = c.tool;
        server.route(path, c.answer);
        UpdateOffer offer = offerFor(package);
        if (c.offer) c.offer(offer);
        EXPECT_EQ(install(offer), c.reason) << c.name;
        // Exactly two notes, the second ending in the same reason the callback received.
        EXPECT_THAT(notes, ElementsAre("Updates: fetching version 1.5.0",
                                       std::string("Updates: version 1.5.0 was not installed: ") + c.reason))
            << c.name;
        EXPECT_TRUE(workspace.opened.empty()) << c.name;
        EXPECT_TRUE(temp.entries().empty()) << c.name << ": nothing is left behind";
        EXPECT_FALSE(updater->busy()) << c.name;
    }
}

// The download itself is good and still takes place; with no tool to confirm the signature, the
// package is treated as failed and removed.
TEST_F(UpdaterInstallTest, WithoutAPackageToolNothingPassesAndNothingRuns) {
    UpdaterSetup linux = setup();
    linux.packageTool.reset();
    make(linux);
    server.route("/quillaby/Quillaby-1.5.0.pkg", {.body = package});
    EXPECT_EQ(install(offerFor(package)), checksFailed);
    EXPECT_TRUE(processes.requests().empty());
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(temp.entries().empty());
}

TEST_F(UpdaterInstallTest, AnOpenThatFailsIsAFailure) {
    make(setup());
    // All checks pass and only the last step fails, so the folder that was already moved into
    // place has to be removed too.
    workspace.openAccepted = false;
    server.route("/quillaby/Quillaby-1.5.0.pkg", {.body = package});
    const char* reason = "The update passed its checks but could not be opened, so it was thrown away.";
    EXPECT_EQ(install(offerFor(package)), reason);
    EXPECT_EQ(notes.back(), std::string("Updates: version 1.5.0 was not installed: ") + reason);
    EXPECT_TRUE(temp.entries().empty());
}

TEST_F(UpdaterInstallTest, OneInstallAtATime) {
    // Keeps the first install unfinished while the second is asked for.
    ManualWorkQueue stepped(scheduler, ManualWorkQueue::Mode::stepped);
    Updater one(scheduler, stepped, bundle, *curl, processes, workspace, random, setup());
    server.route("/quillaby/Quillaby-1.5.0.pkg", {.body = package});
    std::vector<std::optional<std::string>> reasons;
    one.install(offerFor(package), [&](std::optional<std::string> r) { reasons.push_back(r); });
    one.install(offerFor(package), [&](std::optional<std::string> r) { reasons.push_back(r); });
    // The second request is refused at once, so its reason comes first in the list; the refusal
    // must not disturb the first install, which later ends with an empty reason.
    EXPECT_THAT(reasons, ElementsAre(cannotFetch));
    stepped.runAll();
    scheduler.runPending();
    EXPECT_THAT(reasons, ElementsAre(cannotFetch, std::nullopt));
    EXPECT_FALSE(one.busy());
}

// Calls the verification step on its own, with a folder name known in advance, to reach failures
// that a random name would hardly ever produce.
TEST(UpdaterVerification, FolderFailures) {
    TempFolder temp;
    FakeProcessRunner processes;
    // Digest and size belong to the three bytes written to the download below, so in the second
    // call only the existing folder stands in the way.
    const UpdateOffer offer{.version = "1.5.0", .sha256 = hex::lower(SHA256::hash("pkg")), .size = 3};
    Updater::Verification how{temp.path.string(), "6F9619FF-8B86-4011-B42D-00C04FC964FF", "/usr/sbin/pkgutil", team,
                              processes};
    // A failed move leaves no folder behind.
    EXPECT_EQ(Updater::verified((temp.path / "gone").string(), offer, how), std::nullopt);
    EXPECT_TRUE(temp.entries().empty());
    // A folder of that name already there is someone else's: left alone, nothing moved into it.
    const fs::path taken = temp.path / ("Quillaby-update-" + how.folderID);
    fs::create_directory(taken);
    test::TempHome::write(temp.path / "download", "pkg");
    EXPECT_EQ(Updater::verified((temp.path / "download").string(), offer, how), std::nullopt);
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_TRUE(fs::is_empty(taken));
    // Neither call got as far as the package tool: the file has to be in its own new folder before
    // the tool sees it.
    EXPECT_TRUE(processes.requests().empty());
}

}  // namespace
}  // namespace panelwick
