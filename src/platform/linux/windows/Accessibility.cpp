/*
 * An accessibility backend without state that is never trusted and refuses each request.
 */
#include "platform/windows/Accessibility.hpp"

namespace panelwick {

namespace {
class LinuxAccessibility final : public Accessibility {
public:
    bool isTrusted() override { return false; }
    // nullopt says the flag could not be read, which differs from a flag read as false.
    std::optional<bool> flag(const AXElement&, std::string_view) override { return std::nullopt; }
    bool setFlag(const AXElement&, std::string_view, bool) override { return false; }
    bool perform(const AXElement&, std::string_view) override { return false; }
    bool postKeystroke(std::uint16_t, std::uint64_t) override { return false; }
};
}  // namespace

std::unique_ptr<Accessibility> makeLinuxAccessibility() { return std::make_unique<LinuxAccessibility>(); }

}  // namespace panelwick
