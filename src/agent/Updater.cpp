/*
 * Answers every check and install with a failure, as no feed can be fetched. The answer is given
 * through `then` before the call returns.
 */
#include "agent/Updater.hpp"

namespace panelwick {

void Updater::setEnabled(bool on) {
    // Only a real change goes on, so repeating a value neither starts the checks twice nor stops
    // them again.
    if (on == enabled_) return;
    enabled_ = on;
    if (on) start();
    else stop();
}

// The feed cannot be fetched yet, so there is nothing to schedule.
void Updater::start() {}
void Updater::stop() { offer_.reset(); }

void Updater::check(std::function<void(Outcome)> then) {
    Outcome outcome;
    // A copy without a version fails first, without a note.
    if (!current()) {
        outcome.value = Outcome::Failed{"This copy has no version number (it was not built as an app)."};
    } else {
        if (note) note("Updates: the downloads site could not be reached");
        outcome.value = Outcome::Failed{"The downloads site could not be reached. Check this Mac is online and try again."};
    }
    if (then) then(std::move(outcome));
}

void Updater::install(const UpdateOffer&, std::function<void(std::optional<std::string>)> then) {
    if (then) then(std::string("That update cannot be fetched."));
}

}  // namespace panelwick
