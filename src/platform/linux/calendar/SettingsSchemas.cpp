#include "platform/linux/calendar/SettingsSchemas.hpp"

#include <gio/gio.h>
#include <string>
#include <vector>

namespace panelwick {

namespace {

// The folders in GLib's own order of search, the first one searched first.
std::vector<std::string> schemaFolders() {
    std::vector<std::string> folders;
    if (const char* listed = g_getenv("GSETTINGS_SCHEMA_DIR")) {
        gchar** parts = g_strsplit(listed, G_SEARCHPATH_SEPARATOR_S, 0);
        for (gchar** part = parts; *part; ++part)
            if (**part) folders.emplace_back(*part);
        g_strfreev(parts);
    }
    auto schemas = [](const char* data) {
        gchar* path = g_build_filename(data, "glib-2.0", "schemas", nullptr);
        std::string out = path;
        g_free(path);
        return out;
    };
    folders.push_back(schemas(g_get_user_data_dir()));
    for (const gchar* const* data = g_get_system_data_dirs(); *data; ++data) folders.push_back(schemas(*data));
    return folders;
}

bool inFreshSources(std::initializer_list<const char*> ids) {
    GSettingsSchemaSource* chain = nullptr;
    const auto folders = schemaFolders();
    // Each source searches its parent after itself: the last searched is made first.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        GError* error = nullptr;
        GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(folder->c_str(), chain, TRUE, &error);
        if (error) g_error_free(error);
        if (!source) continue;  // no compiled schemas there
        if (chain) g_settings_schema_source_unref(chain);
        chain = source;
    }
    if (!chain) return false;
    bool all = true;
    for (const char* id : ids) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(chain, id, TRUE);
        if (!schema) {
            all = false;
            break;
        }
        g_settings_schema_unref(schema);
    }
    g_settings_schema_source_unref(chain);
    return all;
}

}  // namespace

bool settingsSchemasInstalled(std::initializer_list<const char*> ids) {
    if (!inFreshSources(ids)) return false;
    // What GLib's own settings will use; made now at the latest, with the schemas in it.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    for (const char* id : ids) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (!schema) return false;
        g_settings_schema_unref(schema);
    }
    return true;
}

}  // namespace panelwick
