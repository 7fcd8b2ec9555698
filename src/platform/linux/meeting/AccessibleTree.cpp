#include "platform/meeting/AccessibleTree.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <mutex>

#include "platform/common/LateLibrary.hpp"

namespace panelwick {

namespace {

// The client library, loaded when the meeting controls first look for the app: nothing else
// reads the accessibility tree, and an agent without meetings maps none of it.
struct Atspi {
#define PANELWICK_ATSPI_FUNCTIONS(X) \
    X(atspi_accessible_get_accessible_id) X(atspi_accessible_get_action_iface) \
    X(atspi_accessible_get_attributes) X(atspi_accessible_get_child_at_index) \
    X(atspi_accessible_get_child_count) X(atspi_accessible_get_description) \
    X(atspi_accessible_get_name) X(atspi_accessible_get_process_id) \
    X(atspi_accessible_get_role_name) X(atspi_accessible_set_cache_mask) X(atspi_action_do_action) \
    X(atspi_action_get_n_actions) X(atspi_get_desktop) X(atspi_init)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_ATSPI_FUNCTIONS)
#undef PANELWICK_ATSPI_FUNCTIONS
};

const Atspi* loadAtspi() { return late::load<Atspi>("libatspi.so.0"); }
// Only once the tree was found available, which loaded it.
const Atspi& at() { return *loadAtspi(); }

// libatspi is not made for threads: one call at a time, process-wide.
std::mutex& busMutex() {
    static std::mutex mutex;
    return mutex;
}

// A child count the walk never needs more of; a lying app cannot make us list millions.
constexpr int maxChildren = 8000;

std::string taken(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Signals that arrive during our calls queue up on the bus connection; nothing else runs
// GLib's default context, so they are handed out here and never pile up.
void drainEvents() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(AtspiAccessible* object) : object_(object) {}  // takes the reference
    ~AtspiElement() override {
        std::lock_guard lock(busMutex());
        g_object_unref(object_);
    }

    std::string role() override {
        return call([&](GError** error) { return taken(at().atspi_accessible_get_role_name(object_, error)); });
    }
    std::string name() override {
        return call([&](GError** error) { return taken(at().atspi_accessible_get_name(object_, error)); });
    }
    std::string description() override {
        return call([&](GError** error) { return taken(at().atspi_accessible_get_description(object_, error)); });
    }
    std::string identifier() override {
        std::string id = call([&](GError** error) {
            std::string out;
            if (GHashTable* attributes = at().atspi_accessible_get_attributes(object_, error)) {
                if (auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, "id"))) out = value;
                g_hash_table_unref(attributes);
            }
            return out;
        });
        if (!id.empty()) return id;
        return call([&](GError** error) { return taken(at().atspi_accessible_get_accessible_id(object_, error)); });
    }
    std::vector<std::shared_ptr<AccessibleElement>> children() override {
        std::vector<AtspiAccessible*> objects = call([&](GError** error) {
            std::vector<AtspiAccessible*> out;
            const gint count = at().atspi_accessible_get_child_count(object_, error);
            for (gint i = 0; i < std::min(count, maxChildren); ++i) {
                GError* childError = nullptr;
                AtspiAccessible* child = at().atspi_accessible_get_child_at_index(object_, i, &childError);
                if (childError) {
                    g_error_free(childError);
                    break;  // a child list that cannot be read ends the branch
                }
                if (child) out.push_back(child);
            }
            return out;
        });
        std::vector<std::shared_ptr<AccessibleElement>> out;
        out.reserve(objects.size());
        for (AtspiAccessible* child : objects) out.push_back(std::make_shared<AtspiElement>(child));
        return out;
    }
    bool press() override {
        return call([&](GError** error) {
            AtspiAction* action = at().atspi_accessible_get_action_iface(object_);
            if (!action) return false;
            bool done = at().atspi_action_get_n_actions(action, error) > 0 && !*error &&
                        at().atspi_action_do_action(action, 0, error);
            g_object_unref(action);
            return done;
        });
    }

private:
    // Runs one bus call under the lock; an error gives the result's empty value.
    template <class F>
    auto call(F f) -> decltype(f(static_cast<GError**>(nullptr))) {
        std::lock_guard lock(busMutex());
        GError* error = nullptr;
        auto result = f(&error);
        drainEvents();
        if (error) {
            g_error_free(error);
            return {};
        }
        return result;
    }

    AtspiAccessible* object_;
};

class AtspiTree final : public AccessibleTree {
public:
    bool isAvailable() override {
        std::lock_guard lock(busMutex());
        if (!loadAtspi()) return false;
        if (!initialised_) {
            // A bus that cannot be reached now may come later: each call tries anew.
            if (!busAnswers()) return false;
            const int status = at().atspi_init();
            if (status != 0 && status != 1) return false;
            initialised_ = true;
        }
        AtspiAccessible* desktop = at().atspi_get_desktop(0);
        if (!desktop) return false;
        GError* error = nullptr;
        const gint count = at().atspi_accessible_get_child_count(desktop, &error);
        g_object_unref(desktop);
        drainEvents();
        if (error) {
            g_error_free(error);
            return false;
        }
        return count >= 0;
    }

    bool enable() override {
        std::lock_guard lock(busMutex());
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session) return false;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        g_object_unref(session);
        if (reply) g_variant_unref(reply);
        if (error) {
            g_error_free(error);
            return false;
        }
        return true;
    }

    std::shared_ptr<AccessibleElement> application(int pid) override {
        if (!isAvailable()) return nullptr;
        std::lock_guard lock(busMutex());
        AtspiAccessible* desktop = at().atspi_get_desktop(0);
        if (!desktop) return nullptr;
        AtspiAccessible* found = nullptr;
        GError* error = nullptr;
        const gint count = at().atspi_accessible_get_child_count(desktop, &error);
        for (gint i = 0; !error && i < std::min(count, maxChildren) && !found; ++i) {
            AtspiAccessible* app = at().atspi_accessible_get_child_at_index(desktop, i, &error);
            if (!app) continue;
            GError* pidError = nullptr;
            if (static_cast<int>(at().atspi_accessible_get_process_id(app, &pidError)) == pid && !pidError) {
                // Labels change with the meeting's state: always read them from the app. The
                // states stay cached: libatspi reads them while it handles the app's state events,
                // and a read from there, inside one of our calls, would wait on itself.
                at().atspi_accessible_set_cache_mask(app, static_cast<AtspiCache>(ATSPI_CACHE_STATES | ATSPI_CACHE_INTERFACES));
                found = app;
            } else {
                g_object_unref(app);
            }
            if (pidError) g_error_free(pidError);
        }
        if (error) g_error_free(error);
        g_object_unref(desktop);
        drainEvents();
        return found ? std::make_shared<AtspiElement>(found) : nullptr;
    }

private:
    // Whether the session bus has an accessibility bus to hand out, asked without starting one:
    // libatspi would otherwise wait on a bus that is not there.
    static bool busAnswers() {
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!session) return false;
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(session);
        if (!reply) return false;
        g_variant_unref(reply);
        return true;
    }

    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<AccessibleTree> makeLinuxAccessibleTree() { return std::make_unique<AtspiTree>(); }

}  // namespace panelwick
