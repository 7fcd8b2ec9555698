/*
 * Finds the meeting app's buttons in its accessibility tree, works out their state from their
 * labels and presses them. Searches go through walk(), which offers elements to a callback until
 * that answers true. read() keeps the elements it found in the Reader and asks them again on the
 * next run, so a full search is needed only when the microphone button is unknown or its label no
 * longer tells anything. Presses keep nothing and search afresh.
 */
#include "agent/meeting/TeamsButtons.hpp"

#include <algorithm>
#include <span>

#include "core/base/Text.hpp"
#include "core/meeting/TeamsMeeting.hpp"
#include "platform/meeting/AccessibleTree.hpp"

namespace panelwick {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view pressableRoles[] = {"push button", "toggle button", "check box", "push button menu"};

bool contains(std::span<const std::string_view> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A command without a button yields an empty optional, which equals no string, so it matches
// nothing.
bool isReactionButton(std::string_view identifier) {
    for (MeetingCommand c : MeetingCommands::allCases())
        if (TeamsAPI::buttonIdentifier(c) == identifier) return true;
    return false;
}

}  // namespace

bool TeamsButtons::isPressable(std::string_view role) { return contains(pressableRoles, role); }

// Identifiers pass through here too, so read() and press() compare the shortened form: a longer
// identifier in the app can only match by what is left after the cut.
std::string TeamsButtons::attributeText(std::string_view raw) {
    std::string out = text::repairUTF8(raw);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return text::prefix(out, attributeCut);
}

std::string TeamsButtons::label(AccessibleElement& element) {
    return attributeText(element.name()) + " " + attributeText(element.description());
}

int TeamsButtons::walk(const Element& root, bool everything, const Visit& visit) {
    int counted = 0;
    bool stopped = false;
    std::function<void(const Element&, int)> step = [&](const Element& element, int depth) {
        // The root has depth 0, so 60 levels are looked at. The count includes elements that are
        // not pressable or have no identifier: the limit bounds the work, not the matches.
        if (stopped || depth > maxDepth || counted >= maxElements) return;
        ++counted;
        if (everything || isPressable(attributeText(element->role()))) {
            const std::string identifier = attributeText(element->identifier());
            if (!identifier.empty() && visit(element, identifier)) {
                stopped = true;
                return;
            }
        }
        for (const auto& child : element->children()) {
            if (stopped) return;
            if (child) step(child, depth + 1);
        }
    };
    if (root) step(root, 0);
    return counted;
}

bool TeamsButtons::switchOn(Reader& reader, AccessibleTree& tree, int pid) {
    if (!tree.isAvailable()) return false;
    // The process is remembered only once the bus is available. A call before that leaves
    // describedPID alone, so the first call after it still reaches enable().
    if (reader.describedPID != pid) {
        reader.describedPID = pid;
        tree.enable();
    }
    return true;
}

std::optional<TeamsButtons::Seen> TeamsButtons::read(Reader& reader, const Element& app, Scheduler::MonotonicTime now) {
    const auto state = [](const Reader::Found& f) -> std::optional<Seen> {
        // A microphone label that tells nothing voids the whole reading, while an unclear camera
        // counts as off and an unclear hand stays unset.
        const auto muted = TeamsAPI::muted(label(*f.microphone));
        if (!muted) return std::nullopt;
        Seen seen{.muted = *muted, .hand = std::nullopt};
        if (f.camera) seen.camera = TeamsAPI::cameraOn(label(*f.camera)).value_or(false);
        if (f.hand) seen.hand = TeamsAPI::handUp(label(*f.hand));
        return seen;
    };
    const bool hadFound = reader.found.has_value();
    if (reader.found) {
        if (auto seen = state(*reader.found)) {
            reader.lastRead = seen;
            reader.lastGood = now;
            return seen;
        }
    }
    reader.found.reset();
    // Without a good reading for 30 s, full searches are spaced more than 4 s apart.
    const bool stale = !reader.lastGood || now - *reader.lastGood >= 30s;
    // With a look every 1.5 s and nothing found, a search at 0 s is followed by empty answers at
    // 1.5 and 3 s and the next search at 4.5 s. Buttons that were known until this run are
    // searched for at once, without the gap.
    if (!hadFound && stale && reader.lastSearch && now - *reader.lastSearch <= 4s) return std::nullopt;

    reader.lastSearch = now;
    Reader::Found found;
    bool controls = false;
    walk(app, false, [&](const Element& element, const std::string& id) {
        if (contains(TeamsAPI::microphoneIdentifiers, id)) {
            found.microphone = element;
        } else if (contains(TeamsAPI::cameraIdentifiers, id)) {
            found.camera = element;
        } else if (contains(TeamsAPI::handIdentifiers, id)) {
            found.hand = element;
            // A hand or reaction button shows that the meeting's toolbar is still there, which the
            // case without a microphone button below relies on.
            controls = true;
        } else if (isReactionButton(id)) {
            controls = true;
        }
        return found.microphone && found.camera && found.hand;
    });
    if (found.microphone) {
        // Kept even if the label tells nothing yet: the next run asks this element first and, as
        // hadFound is then true, may search again without waiting.
        reader.found = found;
        auto seen = state(found);
        if (seen) {
            reader.lastRead = seen;
            reader.lastGood = now;
        }
        return seen;
    }
    if (controls && reader.lastRead) {
        // A toolbar without the microphone button: the last reading stands, the hand follows.
        Seen seen = *reader.lastRead;
        if (found.hand)
            if (auto up = TeamsAPI::handUp(label(*found.hand))) seen.hand = up;
        reader.lastRead = seen;
        reader.lastGood = now;
        return seen;
    }
    return std::nullopt;
}

bool TeamsButtons::press(std::string_view identifier, const Element& app) {
    Element target;
    walk(app, false, [&](const Element& element, const std::string& id) {
        if (id != identifier) return false;
        target = element;
        return true;
    });
    return target && target->press();
}

std::optional<std::string> TeamsButtons::pressReactMenu(const Element& app) {
    Element exact, fallback;
    std::string exactID, fallbackID;
    walk(app, false, [&](const Element& element, const std::string& id) {
        if (contains(TeamsAPI::reactionMenuIdentifiers, id)) {
            exact = element;
            exactID = id;
            return true;
        }
        // Only the first loose match is kept, and the walk goes on because an exact identifier may
        // still come. Trimming matters for a button without a name: its label is a space and the
        // description, so " React" becomes "react" and matches.
        if (!fallback) {
            const std::string name = text::toLowerASCII(text::trimSpacesAndTabs(label(*element)));
            if (id.find("reaction") != std::string::npos || name.starts_with("react")) {
                fallback = element;
                fallbackID = id;
            }
        }
        return false;
    });
    Element target = exact ? exact : fallback;
    if (!target || !target->press()) return std::nullopt;
    return exact ? exactID : fallbackID;
}

}  // namespace panelwick
