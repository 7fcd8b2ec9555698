#include "platform/apps/DefaultApps.hpp"

#include <gio/gio.h>

namespace panelwick {

namespace {

// GIO names apps by their desktop file ("org.gnome.Evince.desktop"); the agent by the id.
std::optional<std::string> idOf(GAppInfo* app) {
    if (!app) return std::nullopt;
    std::optional<std::string> out;
    if (const char* id = g_app_info_get_id(app)) {
        std::string text = id;
        constexpr std::string_view suffix = ".desktop";
        if (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
        if (!text.empty()) out = std::move(text);
    }
    g_object_unref(app);
    return out;
}

class LinuxDefaultApps final : public DefaultApps {
public:
    std::optional<std::string> forScheme(const std::string& scheme) override {
        if (scheme.empty()) return std::nullopt;
        return idOf(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    }

    std::optional<std::string> forExtension(const std::string& extension) override {
        if (extension.empty() || extension.find('/') != std::string::npos || extension.find('\0') != std::string::npos)
            return std::nullopt;
        const std::string name = "file." + extension;
        gboolean uncertain = FALSE;
        gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
        if (!type) return std::nullopt;
        std::optional<std::string> out;
        if (!g_content_type_is_unknown(type)) out = idOf(g_app_info_get_default_for_type(type, FALSE));
        g_free(type);
        return out;
    }
};

}  // namespace

std::unique_ptr<DefaultApps> makeLinuxDefaultApps() { return std::make_unique<LinuxDefaultApps>(); }

}  // namespace panelwick
