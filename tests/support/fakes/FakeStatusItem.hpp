// A status item that keeps every status line, alert and About panel it was shown, and
// lets a test open the menu and choose its rows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu/StatusItem.hpp"

namespace panelwick::test {

class FakeStatusItem : public StatusItem {
public:
    void showStatus(const std::string& text) override { shown.push_back(text); }
    void setMenu(std::function<std::vector<MenuItem>()> b, std::function<void(const MenuItem&)> c) override {
        build = std::move(b);
        choose = std::move(c);
    }
    void alert(const Alert& a, std::function<void(std::optional<std::size_t>)> then) override {
        alerts.push_back({a, std::move(then)});
    }
    void showAbout(const AboutPanel& panel) override { abouts.push_back(panel); }

    // The menu as it opens now; empty before the menu was set.
    std::vector<MenuItem> menu() const { return build ? build() : std::vector<MenuItem>{}; }
    // Opens the menu and chooses the row with this title, in the Settings submenu too;
    // false when no enabled row has it.
    bool pick(const std::string& title) {
        for (const auto& item : menu()) {
            for (const auto& sub : item.submenu)
                if (sub.title == title && sub.enabled) return choose(sub), true;
            if (item.title == title && item.enabled && item.submenu.empty()) return choose(item), true;
        }
        return false;
    }
    // Answers the oldest alert not yet answered.
    void answer(std::optional<std::size_t> button) {
        for (auto& a : alerts)
            if (a.then) {
                auto then = std::move(a.then);
                a.then = nullptr;
                then(button);
                return;
            }
    }

    struct Shown {
        Alert alert;
        std::function<void(std::optional<std::size_t>)> then;
    };
    std::vector<std::string> shown;
    std::vector<Shown> alerts;
    std::vector<AboutPanel> abouts;
    std::function<std::vector<MenuItem>()> build;
    std::function<void(const MenuItem&)> choose;
};

}  // namespace panelwick::test
