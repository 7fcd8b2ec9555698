/*
 * Checks how the GNOME Shell extension is copied into a user's data folder, switched on in the
 * shell's settings, and shipped beside the program. The copying tests work in a temporary home and
 * look at contents, modes, leftovers and symlinks. The settings test uses GLib's memory backend,
 * so it changes the enabled list without touching the user's. The last test reads the built files
 * and holds them to the same constants and version rule that the agent uses.
 */
#include "platform/linux/windows/GnomeExtensionFiles.hpp"

#include <filesystem>
#include <gio/gio.h>

#include <gtest/gtest.h>

#include "core/apps/windows/GnomeWindows.hpp"
#include "core/base/Json.hpp"
#include "support/FileMode.hpp"
#include "support/TempHome.hpp"

namespace panelwick::test {
namespace {

namespace fs = std::filesystem;
using Placed = GnomeExtensionFiles::Placed;

// A home with a complete source copy at version 2 and no target yet. The paths are built from the
// fields above them, so home must stay first and data must stay before target.
struct ExtensionHome {
    TempHome home;
    fs::path source = home.root() / "share/panelwick/gnome-shell-extension/legacy";
    fs::path data = home.root() / "data";
    fs::path target = data / "gnome-shell/extensions" / std::string(GnomeExtension::uuid);
    std::string program = "/opt/panelwick/bin/panelwick";

    ExtensionHome() {
        TempHome::write(source / "metadata.json", "{\"version\": 2}\n");
        TempHome::write(source / "extension.js", "function enable() {}\n");
    }
    // Uses the current value of program, so a test can change that field and place again. The
    // error text is always collected, but handed over only when the caller passes a pointer.
    Placed place(std::string* error = nullptr) {
        std::string why;
        auto placed = GnomeExtensionFiles::place(source.string(), data.string(), program, why);
        if (error) *error = why;
        return placed;
    }
    // Nothing but the extension's own folder is left beside it.
    std::vector<std::string> extensionsFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(target.parent_path())) names.push_back(entry.path().filename());
        return names;
    }
};

TEST(GnomeExtensionFiles, PutsTheFilesInPlacePrivately) {
    ExtensionHome h;
    EXPECT_EQ(h.place(), Placed::placed);
    EXPECT_EQ(TempHome::read(h.target / "metadata.json"), "{\"version\": 2}\n");
    EXPECT_EQ(TempHome::read(h.target / "extension.js"), "function enable() {}\n");
    EXPECT_EQ(TempHome::read(h.target / "agent"), "/opt/panelwick/bin/panelwick\n") << "the one caller it answers";
    EXPECT_EQ(modeOf(h.target), 0700u);
    EXPECT_EQ(modeOf(h.target / "extension.js"), 0600u);
    EXPECT_EQ(h.extensionsFolder(), std::vector<std::string>{std::string(GnomeExtension::uuid)});
    // The same files again are left as they are; another agent's program is named anew.
    EXPECT_EQ(h.place(), Placed::current);
    h.program = "/usr/local/bin/panelwick";
    EXPECT_EQ(h.place(), Placed::placed);
    EXPECT_EQ(TempHome::read(h.target / "agent"), "/usr/local/bin/panelwick\n");
}

TEST(GnomeExtensionFiles, ReplacesAnOlderCopyWhole) {
    ExtensionHome h;
    TempHome::write(h.target / "metadata.json", "{\"version\": 1}\n");
    TempHome::write(h.target / "extension.js", "old\n");
    // No file of this name exists in the source, so overwriting file by file would leave it
    // behind. Its absence afterwards shows that the whole folder was replaced.
    TempHome::write(h.target / "schemas/left-over.xml", "x");
    EXPECT_EQ(h.place(), Placed::placed);
    EXPECT_EQ(TempHome::read(h.target / "metadata.json"), "{\"version\": 2}\n");
    EXPECT_FALSE(fs::exists(h.target / "schemas"));
    EXPECT_EQ(h.extensionsFolder(), std::vector<std::string>{std::string(GnomeExtension::uuid)});
}

TEST(GnomeExtensionFiles, NeverWritesThroughASymlink) {
    struct Case {
        const char* what;
        bool linkTheFolder;  // else a file inside the copy
    };
    for (const Case c : {Case{"the extension's folder", true}, Case{"a file of the copy", false}}) {
        ExtensionHome h;
        const fs::path elsewhere = h.home.root() / "elsewhere";
        TempHome::write(elsewhere / "extension.js", "not ours\n");
        TempHome::write(elsewhere / "metadata.json", "not ours\n");
        fs::create_directories(h.target.parent_path());
        if (c.linkTheFolder) {
            fs::create_directory_symlink(elsewhere, h.target);
        } else {
            // This file already equals the source, so the linked extension.js alone has to make
            // the copy count as out of date.
            TempHome::write(h.target / "metadata.json", "{\"version\": 2}\n");
            fs::create_symlink(elsewhere / "extension.js", h.target / "extension.js");
        }
        EXPECT_EQ(h.place(), Placed::placed) << c.what;
        EXPECT_FALSE(fs::is_symlink(h.target)) << c.what;
        EXPECT_FALSE(fs::is_symlink(h.target / "extension.js")) << c.what;
        EXPECT_EQ(TempHome::read(h.target / "extension.js"), "function enable() {}\n") << c.what;
        // The files behind the link must keep their text: the link itself is replaced, not what it
        // points to.
        EXPECT_EQ(TempHome::read(elsewhere / "extension.js"), "not ours\n") << c.what;
        EXPECT_EQ(TempHome::read(elsewhere / "metadata.json"), "not ours\n") << c.what;
    }
}

TEST(GnomeExtensionFiles, FailuresAreTold) {
    {
        ExtensionHome h;
        fs::remove(h.source / "extension.js");
        EXPECT_EQ(h.place(), Placed::noSource);
        // The source is found incomplete before anything is made, so not even the parent folder
        // appears.
        EXPECT_FALSE(fs::exists(h.target.parent_path()));
    }
    {
        // A file where the extensions folder belongs.
        ExtensionHome h;
        TempHome::write(h.target.parent_path(), "");
        std::string error;
        EXPECT_EQ(h.place(&error), Placed::failed);
        EXPECT_NE(error.find("gnome-shell/extensions"), std::string::npos) << error;
    }
    {
        // A symlinked folder on the way is not followed either.
        ExtensionHome h;
        fs::create_directories(h.home.root() / "other");
        fs::create_directories(h.data);
        fs::create_directory_symlink(h.home.root() / "other", h.data / "gnome-shell");
        EXPECT_EQ(h.place(), Placed::failed);
        EXPECT_TRUE(fs::is_empty(h.home.root() / "other"));
    }
}

// GLib picks its settings backend once per process, at the first use of any test: set before
// any, so no test here reaches the user's own settings.
[[maybe_unused]] const bool memorySettings = g_setenv("GSETTINGS_BACKEND", "memory", TRUE);

TEST(GnomeExtensionFiles, EnablingKeepsTheOtherExtensions) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // Looking the schema up first allows a skip, because g_settings_new aborts the process when a
    // schema is not installed. TRUE also searches the parent sources.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "GNOME Shell's settings are not installed";
    // The null backend means the default one, here the memory backend. The settings object keeps
    // its own reference to the schema, so ours can be dropped right after.
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    const gchar* before[] = {"other@example.com", "more@example.org", nullptr};
    ASSERT_TRUE(g_settings_set_strv(settings, "enabled-extensions", before));

    auto enabled = [&] {
        std::vector<std::string> out;
        // The list is a newly allocated array ending in a null pointer. Its strings are copied out
        // before g_strfreev frees the array and the strings together.
        gchar** list = g_settings_get_strv(settings, "enabled-extensions");
        for (gchar** each = list; *each; ++each) out.emplace_back(*each);
        g_strfreev(list);
        return out;
    };
    // The two earlier entries keep their order and the new one goes to the end.
    const std::vector<std::string> expected{"other@example.com", "more@example.org", std::string(GnomeExtension::uuid)};
    EXPECT_EQ(GnomeExtensionFiles::enable(), GnomeExtensionFiles::Enabled::enabled);
    EXPECT_EQ(enabled(), expected);
    EXPECT_EQ(GnomeExtensionFiles::enable(), GnomeExtensionFiles::Enabled::enabled);
    EXPECT_EQ(enabled(), expected) << "listed once";

    // Turned off by the user, one or all: their choice stands.
    ASSERT_TRUE(g_settings_set_strv(settings, "enabled-extensions", before));
    // GSettings reads these entries as C strings, so the characters of uuid must end with a NUL.
    const gchar* off[] = {GnomeExtension::uuid.data(), nullptr};
    ASSERT_TRUE(g_settings_set_strv(settings, "disabled-extensions", off));
    EXPECT_EQ(GnomeExtensionFiles::enable(), GnomeExtensionFiles::Enabled::turnedOff);
    // Clearing the first switch leaves the general one as the sole reason for the next answer.
    g_settings_reset(settings, "disabled-extensions");
    ASSERT_TRUE(g_settings_set_boolean(settings, "disable-user-extensions", TRUE));
    EXPECT_EQ(GnomeExtensionFiles::enable(), GnomeExtensionFiles::Enabled::userExtensionsOff);
    // The list was set back to two entries above, so this shows that neither refusal added the
    // uuid.
    EXPECT_EQ(enabled(), (std::vector<std::string>{"other@example.com", "more@example.org"}));
    g_object_unref(settings);
}

// The shell loads an extension only from a folder named by its uuid, and only for the
// versions its metadata lists; both forms must also offer the agent the same interface.
// The forms are read as the build joined them, beside the agent, where it takes them from.
TEST(GnomeExtensionFiles, TheShippedFormsFitTheAgent) {
    const fs::path shipped = fs::path(PANELWICK_BINARY).parent_path() / "gnome-shell-extension";
    std::optional<std::string> interface;
    for (auto form : {GnomeExtension::Form::legacy, GnomeExtension::Form::module}) {
        const fs::path folder = shipped / std::string(GnomeExtension::folder(form));
        for (auto name : GnomeExtension::files) EXPECT_TRUE(fs::is_regular_file(folder / std::string(name))) << folder;
        auto metadata = json::parse(TempHome::read(folder / "metadata.json").value_or(""));
        ASSERT_TRUE(metadata && metadata->is_object()) << folder;
        EXPECT_EQ(json::string(*metadata, "uuid"), std::string(GnomeExtension::uuid)) << folder;
        const auto versions = metadata->find("shell-version");
        ASSERT_TRUE(versions != metadata->end() && versions->is_array() && !versions->empty()) << folder;
        for (const auto& version : *versions) {
            ASSERT_TRUE(version.is_string()) << folder;
            // Each listed version must lead back to the form whose folder lists it. As formFor
            // gives one answer per version, a version listed by both forms would fail in one of
            // them.
            EXPECT_EQ(GnomeExtension::formFor(version.get<std::string>()), form) << version.get<std::string>();
        }
        const std::string code = TempHome::read(folder / "extension.js").value_or("");
        const auto from = code.find("const IFACE"), to = code.find("</node>`;");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << folder;
        // Takes the text from the declaration up to, but not including, the closing tag. The
        // comparison is by character, so a difference in spacing alone also counts as a different
        // interface.
        const std::string declared = code.substr(from, to - from);
        // The first form has nothing to be compared with; its text is stored and becomes the
        // measure for the second.
        if (interface) {
            EXPECT_EQ(declared, *interface) << "the two forms declare different interfaces";
        }
        interface = declared;
    }
}

}  // namespace
}  // namespace panelwick::test
