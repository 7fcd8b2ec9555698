// Other apps' interface elements as the desktop's accessibility bus shows them: what the
// meeting app's buttons and the setup aid need. Every member may block on the bus; members
// may be called from any thread, one call at a time across the whole service.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace panelwick {

class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
    // Texts are empty when the element does not have them or they cannot be read.
    // The kind of element as the bus names it ("push button", "check box", "frame").
    virtual std::string role() = 0;
    virtual std::string name() = 0;
    virtual std::string description() = 0;
    // The web element's id (the "id" object attribute), else the element's own accessible id.
    virtual std::string identifier() = 0;
    // The child elements in the element's order; empty when they cannot be read.
    virtual std::vector<std::shared_ptr<AccessibleElement>> children() = 0;
    // Runs the element's first action (a button's press); false when it has none or it failed.
    virtual bool press() = 0;
};

class AccessibleTree {
public:
    virtual ~AccessibleTree() = default;
    // Whether the accessibility bus answers, so other apps' elements can be read at all.
    virtual bool isAvailable() = 0;
    // Asks the bus to have every app show its elements (web content included); false when it
    // could not be asked.
    virtual bool enable() = 0;
    // The element of the app run by that process; none when it shows none on the bus.
    virtual std::shared_ptr<AccessibleElement> application(int pid) = 0;
};

// AT-SPI 2 through libatspi, on the session's accessibility bus; nothing is cached, so labels
// that change are read as they are now.
std::unique_ptr<AccessibleTree> makeLinuxAccessibleTree();

}  // namespace panelwick
