// The meeting app's buttons as its accessibility tree shows them: the bounded walk, the
// reading of the microphone, camera and hand buttons, and pressing a button or the React
// menu. Everything here may block on the accessibility bus: it runs on the reader queue or
// for one tap.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class AccessibleElement;
class AccessibleTree;

struct TeamsButtons {
    // The state read from the app's buttons.
    struct Seen {
        bool muted = false;
        bool camera = false;
        std::optional<bool> hand;
        bool operator==(const Seen&) const = default;
    };

    // What the reading keeps between runs; only the reader queue touches it.
    struct Reader {
        struct Found {
            std::shared_ptr<AccessibleElement> microphone, camera, hand;
        };
        std::optional<Found> found;
        std::optional<Scheduler::MonotonicTime> lastSearch;
        std::optional<Seen> lastRead;
        std::optional<Scheduler::MonotonicTime> lastGood;
        int describedPID = 0;
    };

    // Pressable roles and the walk's limits.
    static bool isPressable(std::string_view role);
    static constexpr int maxDepth = 59;
    static constexpr int maxElements = 8000;
    static constexpr std::size_t attributeCut = 80;

    // Depth first, each element before its children; `visit` sees the elements (pressable
    // ones unless `everything`) that have an identifier and ends the walk by answering true.
    // Answers how many elements were looked at.
    using Element = std::shared_ptr<AccessibleElement>;
    using Visit = std::function<bool(const Element&, const std::string& identifier)>;
    static int walk(const Element& root, bool everything, const Visit& visit);
    // An attribute as the walk reads it: line feeds as spaces, at most 80 characters.
    static std::string attributeText(std::string_view raw);
    // A button's label: its name and description joined by a space.
    static std::string label(AccessibleElement& element);

    // Whether the bus answers; asks it to show web content once per meeting-app process.
    static bool switchOn(Reader& reader, AccessibleTree& tree, int pid);
    // The state the buttons show now; none when they tell nothing.
    static std::optional<Seen> read(Reader& reader, const Element& app, Scheduler::MonotonicTime now);
    // Presses the first pressable element with that identifier; false when none or it failed.
    static bool press(std::string_view identifier, const Element& app);
    // Presses the React menu button and answers its identifier; none when none was pressed.
    static std::optional<std::string> pressReactMenu(const Element& app);
};

}  // namespace panelwick
