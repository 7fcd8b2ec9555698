// The self-update: checks of the feed, the offer found, and its installation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/Updates.hpp"
#include "platform/Bundle.hpp"

namespace panelwick {

class Updater {
public:
    // The result of one check.
    struct Outcome {
        struct Newer {
            UpdateOffer offer;
            bool operator==(const Newer&) const = default;
        };
        struct Failed {
            std::string text;  // a finished sentence for the user
            bool operator==(const Failed&) const = default;
        };
        struct Latest {
            bool operator==(const Latest&) const = default;
        };
        std::variant<Newer, Failed, Latest> value;
        bool operator==(const Outcome&) const = default;
    };

    // Disabled, no offer, not busy.
    explicit Updater(const Bundle& bundle) : bundle_(bundle) {}
    virtual ~Updater() = default;
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Every note is passed on, equal ones too.
    std::function<void(const std::string&)> note;

    // A change to on starts the checks, to off stops them; the same value does nothing.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    const std::optional<UpdateOffer>& offer() const { return offer_; }
    bool busy() const { return busy_; }
    // One check of the feed, enabled or not; `then` gets the outcome on the main thread.
    virtual void check(std::function<void(Outcome)> then);
    // Downloads, verifies and opens the offer; `then` gets none on success, else why not.
    virtual void install(const UpdateOffer& offer, std::function<void(std::optional<std::string>)> then);
    // The running version; none for a copy not built as a bundle.
    std::optional<std::string> current() const { return bundle_.version(); }

protected:
    // The first check 60 s on and the 30-minute timer; stop() also forgets the offer.
    virtual void start();
    virtual void stop();

    const Bundle& bundle_;
    bool enabled_ = false;
    bool busy_ = false;
    std::optional<UpdateOffer> offer_;
};

}  // namespace panelwick
