#include "platform/calendar/CalendarStore.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <gmodule.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <map>
#include <set>
#include <thread>

#include "core/base/Text.hpp"
#include "platform/common/LateLibrary.hpp"
#include "platform/linux/calendar/SettingsSchemas.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

using Time = CalendarEvent::Time;

// Changes come in bursts (a view reports each object): one notice per burst.
constexpr guint changeDelayMs = 250;

// The data server's client with the calendar and text libraries under it, loaded at the first
// reading on the calendar's thread: about 35 libraries (ICU, NSS, Kerberos, SQLite among them)
// that a start would otherwise read from the disk before it serves. Its table is looked up
// through the client library, which finds the functions of the libraries it loaded.
struct Eds {
#define PANELWICK_EDS_FUNCTIONS(X)                                                                       \
    X(e_cal_client_connect_sync) X(e_cal_client_generate_instances_sync) X(e_cal_client_get_view_sync)  \
    X(e_cal_client_view_start) X(e_cal_client_view_stop) X(e_client_get_backend_property_sync)          \
    X(e_source_get_extension) X(e_source_get_uid) X(e_source_mail_identity_get_address)                 \
    X(e_source_registry_list_enabled) X(e_source_registry_list_sources) X(e_source_registry_new_sync)   \
    X(i_cal_component_get_description) X(i_cal_component_get_first_property)                           \
    X(i_cal_component_get_location) X(i_cal_component_get_next_property) X(i_cal_component_get_status) \
    X(i_cal_component_get_summary) X(i_cal_parameter_get_partstat) X(i_cal_property_get_attendee)      \
    X(i_cal_property_get_first_parameter) X(i_cal_property_get_url) X(i_cal_time_as_timet)             \
    X(i_cal_time_as_timet_with_zone) X(i_cal_time_get_day) X(i_cal_time_get_hour)                     \
    X(i_cal_time_get_minute) X(i_cal_time_get_month) X(i_cal_time_get_second)                         \
    X(i_cal_time_get_timezone) X(i_cal_time_get_year) X(i_cal_time_is_date) X(i_cal_time_is_null_time) \
    X(i_cal_time_is_utc) X(i_cal_time_is_valid_time)
    PANELWICK_LATE_FUNCTIONS(PANELWICK_EDS_FUNCTIONS)
#undef PANELWICK_EDS_FUNCTIONS

    // None when the client is not installed or lacks a function; never unloaded.
    static const Eds* get() { return late::load<Eds>("libecal-2.0.so.2", openUnderModuleLock); }

private:
    // A library under the client (the HTTP one) loads a module through GLib from its
    // constructor, which takes GLib's module lock inside the loader's own lock; GLib loading a
    // module on the main thread at that moment takes the two the other way round. Opened
    // through GLib, this thread holds its module lock first too.
    static void* openUnderModuleLock(const char* soname) {
        GModule* module = g_module_open(soname, G_MODULE_BIND_LOCAL);
        if (!module) return nullptr;
        g_module_make_resident(module);
        return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    }
};

std::optional<Time> toTime(const Eds& eds, ICalTime* t) {
    if (!t || eds.i_cal_time_is_null_time(t) || !eds.i_cal_time_is_valid_time(t)) return std::nullopt;
    time_t seconds;
    if (eds.i_cal_time_is_utc(t)) {
        seconds = eds.i_cal_time_as_timet(t);
    } else if (ICalTimezone* zone = eds.i_cal_time_get_timezone(t)) {
        seconds = eds.i_cal_time_as_timet_with_zone(t, zone);
    } else {
        // A floating time is the same clock time wherever the user is.
        std::tm tm{};
        tm.tm_year = eds.i_cal_time_get_year(t) - 1900;
        tm.tm_mon = eds.i_cal_time_get_month(t) - 1;
        tm.tm_mday = eds.i_cal_time_get_day(t);
        tm.tm_hour = eds.i_cal_time_get_hour(t);
        tm.tm_min = eds.i_cal_time_get_minute(t);
        tm.tm_sec = eds.i_cal_time_get_second(t);
        tm.tm_isdst = -1;
        seconds = std::mktime(&tm);
    }
    return std::chrono::system_clock::from_time_t(seconds);
}

std::optional<std::string> present(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// "mailto:A@B" and "a@b" are the same address.
std::string address(std::string_view value) {
    std::string lower = text::toLowerASCII(value);
    if (lower.starts_with("mailto:")) lower.erase(0, 7);
    return lower;
}

struct Instances {
    const Eds* eds;
    const std::set<std::string>* own;
    std::vector<CalendarEvent>* events;
};

gboolean addInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto& into = *static_cast<Instances*>(data);
    const Eds& eds = *into.eds;
    CalendarEvent event;
    event.allDay = start && eds.i_cal_time_is_date(start);
    event.cancelled = eds.i_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
    event.start = toTime(eds, start);
    event.end = toTime(eds, end);
    for (ICalProperty* p = eds.i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); p;) {
        CalendarEvent::Attendee attendee;
        if (const char* value = eds.i_cal_property_get_attendee(p)) attendee.currentUser = into.own->contains(address(value));
        if (ICalParameter* status = eds.i_cal_property_get_first_parameter(p, I_CAL_PARTSTAT_PARAMETER)) {
            attendee.declined = eds.i_cal_parameter_get_partstat(status) == I_CAL_PARTSTAT_DECLINED;
            g_object_unref(status);
        }
        event.attendees.push_back(attendee);
        g_object_unref(p);
        p = eds.i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
    }
    if (ICalProperty* url = eds.i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY)) {
        event.url = present(eds.i_cal_property_get_url(url));
        g_object_unref(url);
    }
    event.location = present(eds.i_cal_component_get_location(component));
    event.notes = present(eds.i_cal_component_get_description(component));
    event.title = present(eds.i_cal_component_get_summary(component));
    into.events->push_back(std::move(event));
    return TRUE;
}

class EdsCalendarStore final : public CalendarStore {
public:
    explicit EdsCalendarStore(Scheduler& main) : main_(main), context_(g_main_context_new()) {
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            forget();
            g_main_context_pop_thread_default(context_);
        });
    }

    ~EdsCalendarStore() override {
        *alive_ = false;
        invoke([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    void read(Time from, Time to, std::function<void(CalendarReading)> done) override {
        // Handed over from the main loop's next turn: the first reading loads the libraries
        // under the loader's and GLib's module locks, and a start asks for it while the main
        // thread still loads GLib's own modules, which would wait for the whole load.
        post([this, from, to, done = std::move(done)]() mutable {
            invoke([this, from, to, done = std::move(done)]() mutable {
                CalendarReading reading = readNow(from, to);
                post([done = std::move(done), reading = std::move(reading)]() mutable { done(std::move(reading)); });
            });
        });
    }

    void watch(bool on) override {
        invoke([this, on] {
            watching_ = on;
            if (on) refreshViews();
            else stopViews();
        });
    }

private:
    // Runs `work` on the calendar thread.
    void invoke(std::function<void()> work) {
        auto* job = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Hands work to the main thread unless the store is gone by the time it runs there.
    void post(std::function<void()> work) {
        main_.post([alive = alive_, work = std::move(work)] {
            if (*alive) work();
        });
    }

    // The registry reads the data server's settings and aborts the whole process when their
    // schemas are missing (a broken or partial install): then there is no calendar service,
    // until a later reading finds them installed.
    static bool settingsInstalled() {
        return settingsSchemasInstalled({"org.gnome.evolution-data-server", "org.gnome.Evolution.DefaultSources"});
    }

    bool connectRegistry() {
        if (registry_) return true;
        if (!settingsInstalled()) return false;
        if (!eds_) eds_ = Eds::get();
        if (!eds_) return false;
        GError* error = nullptr;
        registry_ = eds_->e_source_registry_new_sync(nullptr, &error);
        if (error) g_error_free(error);
        if (!registry_) return false;
        for (const char* signal : {"source-added", "source-removed", "source-enabled", "source-disabled"})
            g_signal_connect(registry_, signal, G_CALLBACK(+[](ESourceRegistry*, ESource*, gpointer self) {
                                 static_cast<EdsCalendarStore*>(self)->changed();
                             }),
                             this);
        return true;
    }

    CalendarReading readNow(Time from, Time to) {
        CalendarReading reading;
        if (!connectRegistry()) return reading;
        reading.reachable = true;
        GList* sources = eds_->e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
        std::set<std::string> own = identityAddresses();
        std::set<std::string> current;
        for (GList* item = sources; item; item = item->next) {
            auto* source = static_cast<ESource*>(item->data);
            ++reading.calendars;
            const std::string uid = eds_->e_source_get_uid(source);
            current.insert(uid);
            ECalClient* client = clientFor(source, uid);
            if (!client) continue;
            std::set<std::string> addresses = own;
            if (auto it = calendarAddress_.find(uid); it != calendarAddress_.end() && !it->second.empty())
                addresses.insert(it->second);
            Instances into{eds_, &addresses, &reading.events};
            eds_->e_cal_client_generate_instances_sync(client, std::chrono::system_clock::to_time_t(from),
                                                 std::chrono::system_clock::to_time_t(to), nullptr, addInstance, &into);
        }
        g_list_free_full(sources, g_object_unref);
        // Calendars that went away or were switched off.
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (current.contains(it->first)) {
                ++it;
                continue;
            }
            dropView(it->first);
            g_object_unref(it->second);
            calendarAddress_.erase(it->first);
            it = clients_.erase(it);
        }
        if (watching_) refreshViews();
        return reading;
    }

    ECalClient* clientFor(ESource* source, const std::string& uid) {
        if (auto it = clients_.find(uid); it != clients_.end()) return it->second;
        GError* error = nullptr;
        // -1: do not wait for the backend to come online (a positive wait always waits in full).
        EClient* client = eds_->e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                                    nullptr, &error);
        if (error) g_error_free(error);
        if (!client) return nullptr;
        auto* calendar = reinterpret_cast<ECalClient*>(client);
        gchar* mail = nullptr;
        if (eds_->e_client_get_backend_property_sync(client, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &mail, nullptr, nullptr) &&
            mail)
            calendarAddress_[uid] = address(mail);
        g_free(mail);
        clients_[uid] = calendar;
        return calendar;
    }

    // The user's own addresses: every mail identity the desktop's accounts hold.
    std::set<std::string> identityAddresses() {
        std::set<std::string> out;
        GList* identities = eds_->e_source_registry_list_sources(registry_, E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList* item = identities; item; item = item->next) {
            auto* extension = static_cast<ESourceMailIdentity*>(
                eds_->e_source_get_extension(static_cast<ESource*>(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            if (const char* mail = eds_->e_source_mail_identity_get_address(extension); mail && *mail) out.insert(address(mail));
        }
        g_list_free_full(identities, g_object_unref);
        return out;
    }

    void refreshViews() {
        for (auto& [uid, client] : clients_) {
            if (views_.contains(uid)) continue;
            ECalClientView* view = nullptr;
            GError* error = nullptr;
            if (!eds_->e_cal_client_get_view_sync(client, "#t", &view, nullptr, &error) || !view) {
                if (error) g_error_free(error);
                continue;
            }
            for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, signal, G_CALLBACK(+[](ECalClientView*, gpointer, gpointer self) {
                                     static_cast<EdsCalendarStore*>(self)->changed();
                                 }),
                                 this);
            eds_->e_cal_client_view_start(view, &error);
            if (error) g_error_free(error);
            views_[uid] = view;
        }
    }

    void dropView(const std::string& uid) {
        auto it = views_.find(uid);
        if (it == views_.end()) return;
        g_signal_handlers_disconnect_by_data(it->second, this);
        eds_->e_cal_client_view_stop(it->second, nullptr);
        g_object_unref(it->second);
        views_.erase(it);
    }

    void stopViews() {
        while (!views_.empty()) dropView(views_.begin()->first);
    }

    void changed() {
        if (!watching_ || changePending_) return;
        changePending_ = true;
        GSource* timer = g_timeout_source_new(changeDelayMs);
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<EdsCalendarStore*>(data);
                self->changePending_ = false;
                if (self->watching_)
                    self->post([self] {
                        if (self->onChange) self->onChange();
                    });
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(timer, context_);
        g_source_unref(timer);
    }

    void forget() {
        stopViews();
        for (auto& [uid, client] : clients_) g_object_unref(client);
        clients_.clear();
        if (registry_) {
            g_signal_handlers_disconnect_by_data(registry_, this);
            g_object_unref(registry_);
            registry_ = nullptr;
        }
    }

    Scheduler& main_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    // The calendar thread's own.
    const Eds* eds_ = nullptr;
    ESourceRegistry* registry_ = nullptr;
    std::map<std::string, ECalClient*> clients_;
    std::map<std::string, std::string> calendarAddress_;
    std::map<std::string, ECalClientView*> views_;
    bool watching_ = false;
    bool changePending_ = false;
};

}  // namespace

std::unique_ptr<CalendarStore> makeLinuxCalendarStore(Scheduler& main) { return std::make_unique<EdsCalendarStore>(main); }

}  // namespace panelwick
