/*
 * Looks for newer versions on the downloads site and fetches, checks and opens the package of an
 * offer. check() gets the feed on the work queue, and its callback judges the answer and keeps a
 * newer version in offer_. install() downloads to a temporary file on the queue, lets verified()
 * examine it there, and opens the package from the callback. Callbacks hold life_ weakly, so a
 * result that arrives after the updater is gone is dropped, while the shared abandon_ flag goes
 * along with each request.
 */
#include "agent/updates/Updater.hpp"

#include <filesystem>

#include "core/base/Digest.hpp"
#include "core/base/Hex.hpp"
#include "core/base/Random.hpp"
#include "core/base/Text.hpp"
#include "platform/common/Files.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/runtime/ProcessRunner.hpp"
#include "platform/runtime/WorkerPool.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

namespace {

const char* const noVersion = "This copy has no version number (it was not built as an app).";
const char* const notComparable =
    "This copy's version number cannot be compared with the versions on the downloads site.";
const char* const noSite = "This copy was built without a downloads site, so it cannot check for updates.";
const char* const unreachable = "The downloads site could not be reached. Check this computer is online and try again.";
const char* const notUnderstood = "The downloads site gave an answer that was not understood.";
const char* const cannotFetch = "That update cannot be fetched.";
const char* const notDownloaded = "The update could not be downloaded.";
const char* const checksFailed = "The download did not pass its checks, so it was thrown away. Nothing was installed.";
const char* const notOpened = "The update passed its checks but could not be opened, so it was thrown away.";

// Hashing reads 1 MiB at a time, so memory use does not grow with the package.
constexpr std::size_t hashPiece = 1 << 20;

// Looks at the address the answer finally came from, after redirects. An address that cannot be
// parsed, or has another host, does not count.
bool cameFrom(const HttpAnswer& answer, const std::string& host) {
    auto url = Url::parse(answer.finalUrl);
    return url && url->host == host;
}

// Makes an upper-case random UUID. Byte 6 carries the version and byte 8 the variant, so 0xab in
// byte 6 becomes 0x4b and 0xff in byte 8 becomes 0xbf.
std::string uuidText(RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    random.fill(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string h = hex::lower(bytes);
    for (char& c : h)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// The hex SHA-256 of the regular file at the path (a symlink is not followed), read in
// pieces; none when it cannot be read to its end.
std::optional<std::string> digestOf(const std::string& path, std::size_t size) {
    SHA256::Stream stream;
    const int error = files::readPieces(path, {.limit = size, .noSymlink = true, .regularOnly = true}, hashPiece,
                                        [&](std::string_view piece) {
                                            stream.add(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                                                 piece.size()));
                                        });
    if (error != 0) return std::nullopt;
    return hex::lower(stream.finish());
}

// Carries the worker's result to the callback: either a package path with an empty reason, or no
// package and the text to show.
struct Fetched {
    std::optional<std::string> package;
    std::string reason;
};

}  // namespace

Updater::Updater(Scheduler& scheduler, WorkQueue& queue, const Bundle& bundle, HttpClient& http, ProcessRunner& processRunner,
                 Workspace& workspace, RandomSource& random, Setup setup)
    : scheduler_(scheduler),
      queue_(queue),
      bundle_(bundle),
      http_(http),
      processes_(processRunner),
      workspace_(workspace),
      random_(random),
      setup_(std::move(setup)) {}

// Requests share ownership of the flag, so one still running can read it after the updater is
// gone.
Updater::~Updater() { abandon_->store(true); }

// Decides for each request which addresses it may go to. An https address with no port or with 443
// passes; port 8443, a user name or a password makes it fail.
bool Updater::isSafeHop(const Url& address) {
    return address.scheme == "https" && address.host && !address.user && !address.password &&
           (!address.port || *address.port == 443);
}

void Updater::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) start();
    else stop();
}

void Updater::start() {
    if (!setup_.site) {
        if (note) note("Updates: this copy was built without a downloads site, so it does not look for updates");
        return;
    }
    std::weak_ptr<int> alive = life_;
    // A first check still pending from an earlier start gives way to this one.
    firstCheck_ = scheduler_.after(firstCheckDelay, [this, alive] {
        // stop() does not cancel this first check, so enabled_ is asked again when it comes due.
        if (alive.lock() && enabled_) automaticCheck();
    });
    timer_ = scheduler_.every(tickInterval, [this, alive] {
        if (!alive.lock() || !enabled_) return;
        // Each check() that gets as far as its request counts here, so one called directly also
        // puts off the next automatic one.
        if (!lastChecked_ || scheduler_.monotonic() - *lastChecked_ >= checkGap) automaticCheck();
    });
}

void Updater::stop() {
    timer_.cancel();
    offer_.reset();
}

// What an automatic check finds reaches the user only through the log and the menu.
void Updater::automaticCheck() {
    check([](Outcome) {});
}

// Failures that need no request call `then` before check() returns; the other outcomes reach it
// later through the queue. Callers must be ready for both.
void Updater::check(std::function<void(Outcome)> then) {
    auto current = this->current();
    if (!current) {
        if (then) then({Outcome::Failed{noVersion}});
        return;
    }
    // Comparing would answer "up to date" whatever the site offers.
    if (!Updates::isVersion(*current)) {
        if (then) then({Outcome::Failed{notComparable}});
        return;
    }
    if (!setup_.site) {
        if (then) then({Outcome::Failed{noSite}});
        return;
    }
    // Set before the answer is known, so a failed check also waits out checkGap before the timer
    // repeats it.
    lastChecked_ = scheduler_.monotonic();
    HttpGet request{
        .url = setup_.site->feed(),
        .headers = {"User-Agent: Quillaby/" + *current},
        .maxBytes = static_cast<std::int64_t>(Updates::maxFeedBytes),
        .stallLimit = setup_.stallLimit,
        .timeLimit = setup_.feedTimeLimit,
        .maxRedirects = maxRedirects,
        .allowAddress = isSafeHop,
        .abandon = abandon_,
    };
    std::weak_ptr<int> alive = life_;
    // The queued work holds the client itself and not `this`, so it uses no member of an updater
    // that may be gone. The client has to outlive the work.
    HttpClient& http = http_;
    queue_.run([&http, request] { return http.get(request); },
               [this, alive, then = std::move(then), current = *current](HttpAnswer answer) {
                   if (!alive.lock()) return;
                   const std::string& host = setup_.site->host;
                   // A cut answer counts as arrived, so that it is reported as not understood and
                   // not as an unreachable site.
                   const bool arrived = (answer.outcome == HttpAnswer::Outcome::received ||
                                         answer.outcome == HttpAnswer::Outcome::cut) &&
                                        answer.status == 200 && cameFrom(answer, host);
                   if (!arrived) {
                       if (note) note("Updates: the downloads site could not be reached");
                       if (then) then({Outcome::Failed{unreachable}});
                       return;
                   }
                   // A cut answer was longer than any feed may be.
                   std::optional<UpdateOffer> found;
                   if (answer.outcome == HttpAnswer::Outcome::received) found = Updates::parse(answer.body, host);
                   // offer_ is left alone here and when the site is unreachable: a failed check
                   // does not withdraw an offer found earlier.
                   if (!found) {
                       if (note) note("Updates: the answer from the downloads site was not understood, so it was ignored");
                       if (then) then({Outcome::Failed{notUnderstood}});
                       return;
                   }
                   if (Updates::isNewer(found->version, current)) {
                       // Compared with the offer already kept, so repeated checks do not log the
                       // same one again.
                       if (found != offer_ && note)
                           note("Updates: version " + found->version + " is available (this is " + current + ")");
                       offer_ = *found;
                       if (then) then({Outcome::Newer{*found}});
                       return;
                   }
                   // The site has nothing newer now, so an offer from an earlier check is
                   // withdrawn.
                   offer_.reset();
                   if (then) then({Outcome::Latest{}});
               });
}

void Updater::install(const UpdateOffer& offer, std::function<void(std::optional<std::string>)> then) {
    // One install at a time: busy_ holds from here until the queue's callback. The package address
    // is also checked against the site's host before anything is fetched.
    if (busy_ || !setup_.site || !Updates::isAllowed(offer.package, setup_.site->host)) {
        if (then) then(std::string(cannotFetch));
        return;
    }
    busy_ = true;
    if (note) note("Updates: fetching version " + offer.version);

    // The work gets its own copies of the site, setup and offer, as the updater may go while it
    // runs. The folder's UUID is drawn here, so random_ is not used from the queue.
    const UpdateSite site = *setup_.site;
    const Setup setup = setup_;
    Verification how{setup.temporaryFolder, uuidText(random_), setup.packageTool, site.teamID, processes_};
    HttpClient& http = http_;
    auto work = [&http, offer, site, setup, how, abandon = std::shared_ptr<const std::atomic<bool>>(abandon_)]() -> Fetched {
        // The reason starts as notDownloaded and turns into checksFailed only once an answer has
        // passed, so each way out carries the text that fits.
        Fetched result{std::nullopt, notDownloaded};
        auto download = files::createUnique(setup.temporaryFolder + "/Quillaby-download-");
        if (!download) return result;
        // The offered size is also the limit for the body, so a longer download ends as cut and is
        // refused below.
        HttpGet request{
            .url = offer.package,
            .maxBytes = offer.size,
            .stallLimit = setup.stallLimit,
            .timeLimit = setup.downloadTimeLimit,
            .maxRedirects = maxRedirects,
            .allowAddress = isSafeHop,
            .bodyFile = download->fd.get(),
            .abandon = abandon,
        };
        const HttpAnswer answer = http.get(request);
        download->fd.reset();
        const bool passed = (answer.outcome == HttpAnswer::Outcome::received ||
                             answer.outcome == HttpAnswer::Outcome::cut) &&
                            answer.status == 200 && cameFrom(answer, site.host);
        if (passed) {
            result.reason = checksFailed;
            // A cut body was longer than offered: no need to look further.
            if (answer.outcome == HttpAnswer::Outcome::received) result.package = verified(download->path, offer, how);
            if (result.package) result.reason.clear();
        }
        // Once verified() has renamed the download nothing is left at this path. This removes one
        // that was refused before the rename.
        files::remove(download->path);
        return result;
    };
    std::weak_ptr<int> alive = life_;
    queue_.run(std::move(work), [this, alive, offer, then = std::move(then)](Fetched fetched) {
        if (!alive.lock()) return;
        // Cleared before `then` runs, so `then` may start another install.
        busy_ = false;
        std::optional<std::string> reason;
        if (!fetched.package) {
            reason = fetched.reason;
        } else {
            if (note)
                note("Updates: version " + offer.version +
                     " passed its checks (SHA-256, Developer ID, notarised); opening Installer");
            // A refused open removes the folder verified() made. After a successful one it stays,
            // because the opened program still needs the package.
            if (!workspace_.open(*fetched.package)) {
                files::removeAll(std::filesystem::path(*fetched.package).parent_path().string());
                reason = notOpened;
            }
        }
        if (reason && note) note("Updates: version " + offer.version + " was not installed: " + *reason);
        // No reason means the package was handed over for opening, not that its installation has
        // finished.
        if (then) then(reason);
    });
}

// Moves the download into a folder of its own and checks the moved file: kind and size first, then
// the digest, and the signature tool last, as the costlier steps make sense only for a file of the
// right size. Returns the path only when all of them pass. It is called on the work queue, so
// everything it needs comes in through `how`.
std::optional<std::string> Updater::verified(const std::string& download, const UpdateOffer& offer,
                                             const Verification& how) {
    const std::string folder = how.temporaryFolder + "/Quillaby-update-" + how.folderID;
    const std::string package = folder + "/Quillaby-" + offer.version + ".pkg";
    if (!files::makeFolder(folder, 0700)) return std::nullopt;
    // Each failure after the folder exists has to leave through here, or the folder and the
    // package would stay behind.
    auto discard = [&]() -> std::optional<std::string> {
        files::removeAll(folder);
        return std::nullopt;
    };
    if (!files::rename(download, package)) return discard();

    const files::Status info = files::linkStatus(package);
    // A negative size must be refused before the cast, which would turn -1 into the largest
    // uintmax_t.
    if (!info.exists() || info.kind != files::Status::Kind::file || offer.size < 0 ||
        info.size != static_cast<std::uintmax_t>(offer.size))
        return discard();
    // digestOf() writes lower-case hex, so the offer's digest must be lower case to match. An
    // unreadable file gives none, which equals no digest text.
    if (digestOf(package, static_cast<std::size_t>(info.size)) != offer.sha256) return discard();

    // Without a signature tool the package is refused; the signature check is not skipped.
    if (!how.packageTool) return discard();
    ProcessRequest check{.program = *how.packageTool, .arguments = {"--check-signature", package},
                         .timeLimit = std::chrono::seconds(60)};
    const ProcessResult result = how.processRunner.run(check);
    // Output that was cut is not judged, even when the tool reports success.
    if (!result.succeeded() || result.outputCut) return discard();
    // A successful exit is not enough: the tool's output must also satisfy isOurs() for the site's
    // team ID.
    if (!Updates::isOurs(text::repairUTF8(result.output), how.teamID)) return discard();
    return package;
}

}  // namespace panelwick
