/*
 * Puts the application's menu, status line and alerts on a Linux desktop through D-Bus, wrapping a
 * terminal item that stays the fallback. The constructor exports two objects, the tray item and
 * its menu, then announces them to the tray watcher and to the shell; trays pull properties and
 * rows when they want them. Menu queries share one row list, rebuilt by the first query after a
 * change or when the tray is about to open the menu. An alert moves from a pending call to a shown
 * notification and ends in one callback. User callbacks for clicks and notification answers are
 * posted to the loop rather than run inside a bus handler.
 */
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/menu/DesktopMenu.hpp"
#include "core/menu/TerminalText.hpp"
#include "platform/linux/runtime/BusConnection.hpp"
#include "platform/menu/StatusItem.hpp"

namespace panelwick {

namespace {

constexpr const char* itemPath = "/StatusNotifierItem";
constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
constexpr const char* menuPath = "/MenuBar";
constexpr const char* menuInterface = "com.canonical.dbusmenu";
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* notificationsName = "org.freedesktop.Notifications";
constexpr const char* notificationsPath = "/org/freedesktop/Notifications";
// GNOME Shell hosts no tray: the agent's own extension shows the menu there.
constexpr const char* shellName = "org.gnome.Shell";
constexpr const char* shellMenuPath = "/com/pellamor/Panelwick/Menu";
constexpr const char* shellMenuInterface = "com.pellamor.Panelwick.Menu";
constexpr std::uint64_t notifyTimeoutMicroseconds = 5'000'000;

// Owns the string list that sd_bus_message_read_strv allocates: a null-terminated array whose
// strings and outer block must each be freed. Handlers can then return early on an error without
// leaking it.
struct Strings {
    char** list = nullptr;
    ~Strings() {
        if (!list) return;
        for (char** each = list; *each; ++each) std::free(*each);
        std::free(list);
    }
    // Copies the names, so the result outlives the list. A null list gives an empty set, which
    // appendProperties takes as "no filter".
    std::set<std::string> set() const {
        std::set<std::string> out;
        for (char** each = list; each && *each; ++each) out.insert(*each);
        return out;
    }
};

// The square grid of the item's icon, as ARGB32 in network byte order.
std::vector<std::uint8_t> drawnIcon(int size) {
    // Zero bytes are fully transparent, so only pixels inside a cell need writing.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4), 0);
    // Gaps scale with the icon but never vanish, and whatever the division leaves over is split
    // between the edges. At 22 the gap is 1, the cell (22 - 2) / 3 = 6 and the offset (22 - 18 -
    // 2) / 2 = 1, so cells cover 1-6, 8-13 and 15-20. At 32 the gap is 2, the cell 9 and the
    // offset 0, leaving pixel 31 empty.
    const int gap = std::max(1, size / 12);
    const int cell = (size - 2 * gap) / 3;
    const int offset = (size - 3 * cell - 2 * gap) / 2;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int cx = x - offset, cy = y - offset;
            // Needed before the division: -1 / 7 is 0 and -1 % 7 is -1 in C++, so a margin pixel
            // would pass the tests below and be painted as part of the first cell.
            if (cx < 0 || cy < 0) continue;
            const int col = cx / (cell + gap), row = cy / (cell + gap);
            // Skips the right and bottom leftovers as well as the gaps. With cell 6 and gap 1, cx
            // = 6 gives 6 % 7 = 6, which is a gap, while cx = 7 starts column 1.
            if (col > 2 || row > 2 || cx % (cell + gap) >= cell || cy % (cell + gap) >= cell) continue;
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
            // Alpha comes first, then red, green and blue. Writing single bytes keeps this order
            // whatever the machine's endianness.
            p[0] = 0xff, p[1] = 0x3d, p[2] = 0x8f, p[3] = 0xd1;
        }
    }
    return pixels;
}

// Handlers are static functions that get the object back through the data pointer, so the item
// must stay at one address for as long as its slots are registered.
class DesktopStatusItem final : public StatusItem {
public:
    DesktopStatusItem(asio::io_context& loop, std::unique_ptr<StatusItem> terminal, std::shared_ptr<BusConnection> bus,
                      std::string iconName, std::string iconThemePath)
        : loop_(loop),
          terminal_(std::move(terminal)),
          iconName_(std::move(iconName)),
          iconThemePath_(std::move(iconThemePath)),
          bus_(std::move(bus)) {
        sd_bus* b = bus_->get();
        // The process id keeps two running copies apart: process 4321 asks for
        // org.kde.StatusNotifierItem-4321-1.
        name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
        // Taken at once: the watcher is told this name, and a tray asks it for the item.
        sd_bus_request_name(b, name_.c_str(), 0);
        // Static because sd-bus keeps a pointer to the table instead of copying it. The zero
        // offsets mean that a property getter receives the object itself as its data. Each
        // signature must agree with what its handler reads and appends.
        static const sd_bus_vtable itemTable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Category", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("Id", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("Title", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("Status", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("IconName", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("OverlayIconName", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("AttentionIconName", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("AttentionMovieName", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("WindowId", "i", &DesktopStatusItem::windowId, 0, 0),
            SD_BUS_PROPERTY("ItemIsMenu", "b", &DesktopStatusItem::itemIsMenu, 0, 0),
            SD_BUS_PROPERTY("Menu", "o", &DesktopStatusItem::menu, 0, 0),
            SD_BUS_PROPERTY("IconPixmap", "a(iiay)", &DesktopStatusItem::pixmap, 0, 0),
            SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", &DesktopStatusItem::pixmap, 0, 0),
            SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", &DesktopStatusItem::pixmap, 0, 0),
            SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", &DesktopStatusItem::toolTip, 0, 0),
            SD_BUS_METHOD("ContextMenu", "ii", "", &DesktopStatusItem::nothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Activate", "ii", "", &DesktopStatusItem::nothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SecondaryActivate", "ii", "", &DesktopStatusItem::nothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Scroll", "is", "", &DesktopStatusItem::nothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("NewTitle", "", 0),
            SD_BUS_SIGNAL("NewIcon", "", 0),
            SD_BUS_SIGNAL("NewToolTip", "", 0),
            SD_BUS_SIGNAL("NewStatus", "s", 0),
            SD_BUS_VTABLE_END,
        };
        // Several handlers here write their replies by hand, since a menu is a recursive
        // structure: a row holds its children as variants that contain rows again.
        static const sd_bus_vtable menuTable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Version", "u", &DesktopStatusItem::version, 0, 0),
            SD_BUS_PROPERTY("TextDirection", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("Status", "s", &DesktopStatusItem::text, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "as", &DesktopStatusItem::noPaths, 0, 0),
            SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", &DesktopStatusItem::getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", &DesktopStatusItem::getGroupProperties,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetProperty", "is", "v", &DesktopStatusItem::getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Event", "isvu", "", &DesktopStatusItem::event, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", &DesktopStatusItem::eventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("AboutToShow", "i", "b", &DesktopStatusItem::aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", &DesktopStatusItem::aboutToShowGroup,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
            SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
            SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
            SD_BUS_VTABLE_END,
        };
        // Both objects are exported before registerItem and offerToShell run, so whoever is told
        // of them finds them there. Every registration writes its slot to slot_, which keep then
        // collects.
        keep(sd_bus_add_object_vtable(b, &slot_, itemPath, itemInterface, itemTable, this));
        keep(sd_bus_add_object_vtable(b, &slot_, menuPath, menuInterface, menuTable, this));
        for (const char* name : {watcherName, shellName}) {
            // The arg0 filter lets the bus daemon pick out changes of this one name; otherwise
            // each connection that comes or goes would wake the process.
            const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                     name + "'";
            keep(sd_bus_add_match_async(b, &slot_, rule.c_str(), &DesktopStatusItem::ownerChanged, nullptr, this));
        }
        keep(sd_bus_match_signal_async(b, &slot_, shellName, shellMenuPath, shellMenuInterface, "MenuWanted",
                                       &DesktopStatusItem::menuWanted, nullptr, this));
        // No sender is named here or in the next match, so signals about other programs'
        // notifications arrive too. The function take sorts them out by id and by sender.
        keep(sd_bus_match_signal_async(b, &slot_, nullptr, notificationsPath, notificationsName, "ActionInvoked",
                                       &DesktopStatusItem::actionInvoked, nullptr, this));
        keep(sd_bus_match_signal_async(b, &slot_, nullptr, notificationsPath, notificationsName, "NotificationClosed",
                                       &DesktopStatusItem::notificationClosed, nullptr, this));
        registerItem();
        offerToShell();
        // Placeholder rows until the first query: built_ is still false, so GetLayout and its like
        // rebuild before they look anything up.
        rows_ = DesktopMenu::rows({});
    }

    ~DesktopStatusItem() override {
        // Dropping the slots removes the vtables, the matches and the reply handlers of pending
        // Notify calls, all of which point at this object. They go while the connection still
        // exists.
        for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
        bus_.reset();
    }

    void showStatus(const std::string& text) override {
        terminal_->showStatus(text);
        const std::string line = terminal::cleaned(text);
        // Compared after cleaning, so two texts that differ only in what cleaning removes cause
        // one signal. The signal carries no text; the tray reads ToolTip again, and toolTip then
        // returns the new status_, which is why status_ is set first.
        if (line == status_) return;
        status_ = line;
        sd_bus_emit_signal(bus_->get(), itemPath, itemInterface, "NewToolTip", "");
        bus_->pumpSoon();
    }

    void setMenu(std::function<std::vector<MenuItem>()> build, std::function<void(const MenuItem&)> choose) override {
        // The terminal gets copies first, because the originals are moved away just below.
        terminal_->setMenu(build, choose);
        build_ = std::move(build);
        choose_ = std::move(choose);
        // Only marks the rows as stale; the builder runs at the next query. Until then the old
        // rows stay, and a click is still looked up among them.
        built_ = false;
        layoutChanged();
    }

    // Builds the Notify call step by step, each step running only if those before it succeeded.
    // The callback is moved out only once the call is queued, so the fallback can still hand it to
    // the terminal.
    void alert(const Alert& alert, std::function<void(std::optional<std::size_t>)> then) override {
        sd_bus* b = bus_->get();
        BusMessage message;
        const auto actions = DesktopMenu::actions(alert);
        bool built = sd_bus_message_new_method_call(b, &message.m, notificationsName, notificationsPath, notificationsName,
                                                    "Notify") >= 0;
        sd_bus_message* call = message.m;
        // The 0 is the id of a notification to replace, meaning none: each alert gets a
        // notification of its own. The pieces appended here and below must add up to Notify's
        // signature, susssasa{sv}i.
        built = built && sd_bus_message_append(call, "susss", "Quillaby", 0u, iconName_.c_str(),
                                               terminal::cleaned(alert.message).c_str(),
                                               DesktopMenu::body(alert.informative).c_str()) >= 0;
        built = built && sd_bus_message_open_container(call, 'a', "s") >= 0;
        for (const auto& each : actions) built = built && sd_bus_message_append(call, "s", each.c_str()) >= 0;
        built = built && sd_bus_message_close_container(call) >= 0;
        // A question stays until answered; the plain notes go as the server likes.
        built = built && sd_bus_message_append(call, "a{sv}i", 1, "urgency", "y", std::uint8_t{1},
                                               alert.buttons.size() > 1 ? 0 : -1) >= 0;
        std::uint64_t cookie = 0;
        sd_bus_slot* slot = nullptr;
        // The cookie is read after the call because sending is what assigns it. Every alert shares
        // the same handler and data pointer, so the cookie is the only thing that tells their
        // replies apart.
        built = built && sd_bus_call_async(b, &slot, call, &DesktopStatusItem::notified, this, notifyTimeoutMicroseconds) >= 0 &&
                sd_bus_message_get_cookie(call, &cookie) >= 0;
        if (!built) {
            // The slot may be null here, which sd-bus accepts. If the call was queued and only the
            // cookie failed, this removes the reply handler, so the terminal alone answers.
            sd_bus_slot_unref(slot);
            return terminal_->alert(alert, std::move(then));
        }
        // The slot is held twice: slots_ lets the destructor cancel the call, and Asking lets
        // notified release just this one.
        slots_.push_back(slot);
        asking_[cookie] = Asking{alert, std::move(then), slot};
        bus_->pumpSoon();
    }

    void showAbout(const AboutPanel& panel) override { terminal_->showAbout(panel); }

private:
    // An alert whose Notify call has no reply yet. The whole alert is kept, since the terminal
    // needs it if the call fails.
    struct Asking {
        Alert alert;
        std::function<void(std::optional<std::size_t>)> then;
        sd_bus_slot* slot = nullptr;
    };
    // An alert on screen. Only the number of its buttons is still needed, to turn an action key
    // into a button index.
    struct Shown {
        std::string server;  // the notification server's unique name: only it may answer
        std::size_t buttons = 0;
        std::function<void(std::optional<std::size_t>)> then;
    };

    // Takes the result of a registration that wrote to slot_. Clearing slot_ afterwards keeps an
    // old slot from being stored a second time, and later released twice, should the next
    // registration fail.
    void keep(int result) {
        if (result >= 0 && slot_) slots_.push_back(slot_);
        slot_ = nullptr;
    }

    // No reply handler is given, so a missing watcher goes unnoticed here. That is fine because
    // ownerChanged calls this again once the watcher appears.
    void registerItem() {
        sd_bus_call_method_async(bus_->get(), nullptr, watcherName, "/StatusNotifierWatcher", watcherName,
                                 "RegisterStatusNotifierItem", nullptr, nullptr, "s", name_.c_str());
        bus_->pumpSoon();
    }

    // The extension, when it runs, shows the menu as a panel indicator; elsewhere nobody answers.
    void offerToShell() {
        sd_bus_call_method_async(bus_->get(), nullptr, shellName, shellMenuPath, shellMenuInterface, "ShowMenu", nullptr,
                                 nullptr, "o", menuPath);
        bus_->pumpSoon();
    }

    // The 0 is the parent row, so the tray is told that everything below the root may have
    // changed. The revision goes up first, so that the signal and the next GetLayout carry the
    // same number.
    void layoutChanged() {
        ++revision_;
        sd_bus_emit_signal(bus_->get(), menuPath, menuInterface, "LayoutUpdated", "ui", revision_, 0);
        bus_->pumpSoon();
    }

    // The menu as it is at this moment.
    void rebuild() {
        // Replaces the whole vector, so pointers obtained from row() before this call dangle. The
        // handlers therefore rebuild first and look up afterwards. Without a builder the menu is
        // simply empty.
        rows_ = DesktopMenu::rows(build_ ? build_() : std::vector<MenuItem>{});
        built_ = true;
    }

    // A row's id is its index in rows_. Ids come from other processes and may belong to an older
    // menu, so negative and too large ones give null: with 5 rows, 0 to 4 are valid.
    const DesktopMenuRow* row(std::int32_t id) const {
        if (id < 0 || static_cast<std::size_t>(id) >= rows_.size()) return nullptr;
        return &rows_[static_cast<std::size_t>(id)];
    }

    // Posting lets the bus handler finish before foreign code runs. The closure holds no pointer
    // to this object, so it may run after the item is gone. An empty callback is ignored.
    void answer(std::function<void(std::optional<std::size_t>)> then, std::optional<std::size_t> button) {
        if (then) asio::post(loop_, [then = std::move(then), button] { then(button); });
    }

    // Erased from slots_ before the release, so the destructor won't release the same slot again.
    void forget(sd_bus_slot* slot) {
        std::erase(slots_, slot);
        sd_bus_slot_unref(slot);
    }

    // Properties of the item.
    static int text(sd_bus*, const char* path, const char*, const char* property, sd_bus_message* reply, void* data,
                    sd_bus_error*) {
        // One getter serves both objects. Status exists on each with a different vocabulary, so
        // the path decides which word is returned. Names without a branch, such as
        // OverlayIconName, give an empty string.
        auto* self = static_cast<DesktopStatusItem*>(data);
        const std::string_view name = property;
        std::string value;
        if (name == "Category") value = "ApplicationStatus";
        else if (name == "Id") value = "panelwick";
        else if (name == "Title") value = "Quillaby";
        else if (name == "Status") value = std::strcmp(path, menuPath) == 0 ? "normal" : "Active";
        else if (name == "IconName") value = self->iconName_;
        else if (name == "IconThemePath") value = self->iconThemePath_;
        else if (name == "TextDirection") value = "ltr";
        return sd_bus_message_append(reply, "s", value.c_str());
    }
    static int windowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static int itemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        // Tells the tray that the item is nothing but a menu, so a plain click should open it.
        // This goes together with Activate and its siblings doing nothing.
        return sd_bus_message_append(reply, "b", 1);
    }
    static int menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "o", menuPath);
    }
    static int version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", 3u);
    }
    static int noPaths(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "as", 0);
    }
    // Appends an array of (width, height, bytes). With drawn false it is still opened and closed,
    // because the property must have its declared type even when it holds no picture. The 22-pixel
    // picture, for instance, is 22 * 22 * 4 = 1936 bytes.
    static int appendPixmaps(sd_bus_message* reply, bool drawn) {
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        for (int size : {22, 32, 48}) {
            if (!drawn || r < 0) break;
            const auto pixels = drawnIcon(size);
            r = sd_bus_message_open_container(reply, 'r', "iiay");
            if (r >= 0) r = sd_bus_message_append(reply, "ii", size, size);
            if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixels.data(), pixels.size());
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int pixmap(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                      sd_bus_error*) {
        // The overlay and attention pictures share this getter and come out as empty arrays.
        return appendPixmaps(reply, std::strcmp(property, "IconPixmap") == 0);
    }
    static int toolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                       sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", self->iconName_.c_str());
        if (r >= 0) r = appendPixmaps(reply, false);
        if (r >= 0) r = sd_bus_message_append(reply, "ss", "Quillaby", self->status_.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    // An empty reply, so that the caller gets an answer instead of an unknown-method error or a
    // timeout.
    static int nothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    // The menu protocol. A row's properties, each a text ('s'), a truth ('b') or a number ('i').
    struct Property {
        const char* name;
        char type;
        std::string text{};
        // Holds truths as well as numbers: sd-bus reads a 'b' through a pointer to int, so a bool
        // member would be too small for appendValue.
        int number = 0;
    };

    static std::vector<Property> properties(const DesktopMenuRow& row) {
        std::vector<Property> out;
        const MenuItem& item = row.item;
        // Row 0 is the root, which has no label of its own and at most gets children-display. A
        // separator needs only its type.
        if (row.id != 0 && item.separator) {
            out.push_back({"type", 's', "separator"});
        } else if (row.id != 0) {
            out.push_back({"label", 's', DesktopMenu::label(item.title)});
            out.push_back({"enabled", 'b', {}, item.enabled ? 1 : 0});
            // A row that can toggle carries a state even when off, so the tray can draw an empty
            // box. A row that is checked without being a toggle gets its mark too.
            if (DesktopMenu::toggles(item) || item.checked) {
                out.push_back({"toggle-type", 's', "checkmark"});
                out.push_back({"toggle-state", 'i', {}, item.checked ? 1 : 0});
            }
        }
        if (!row.children.empty()) out.push_back({"children-display", 's', "submenu"});
        return out;
    }

    static int appendValue(sd_bus_message* m, const Property& property) {
        // The variant's content signature must be a C string, hence the one character and its
        // terminator.
        const char type[2] = {property.type, 0};
        int r = sd_bus_message_open_container(m, 'v', type);
        if (r >= 0) {
            r = property.type == 's' ? sd_bus_message_append(m, "s", property.text.c_str())
                                     : sd_bus_message_append_basic(m, property.type, &property.number);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    }

    // Writes the properties named in the filter, or all when the filter is empty. With {"label"},
    // a checked row gives only its label; a name the row lacks is left out without an error.
    static int appendProperties(sd_bus_message* m, const DesktopMenuRow& row, const std::set<std::string>& names) {
        int r = sd_bus_message_open_container(m, 'a', "{sv}");
        for (const Property& property : properties(row)) {
            if (r < 0) break;
            if (!names.empty() && !names.contains(property.name)) continue;
            r = sd_bus_message_open_container(m, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(m, "s", property.name);
            if (r >= 0) r = appendValue(m, property);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
        return r < 0 ? r : sd_bus_message_close_container(m);
    }

    // Writes a row and, recursively, its descendants. Depth 0 stops at the row, and a negative
    // depth has no limit. From the root with depth 1, the children are called with 0: they appear
    // with an empty child array, though children-display still shows that a submenu has more.
    int appendRow(sd_bus_message* m, const DesktopMenuRow& row, int depth, const std::set<std::string>& names) const {
        int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
        if (r >= 0) r = sd_bus_message_append(m, "i", row.id);
        if (r >= 0) r = appendProperties(m, row, names);
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
        if (depth != 0) {
            for (std::int32_t child : row.children) {
                if (r < 0) break;
                r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
                // A child id indexes rows_ without the range check of row(), so DesktopMenu::rows
                // has to produce only ids inside the vector. A negative depth is passed on as -1,
                // so it can't count down endlessly.
                if (r >= 0) r = appendRow(m, rows_[static_cast<std::size_t>(child)], depth < 0 ? -1 : depth - 1, names);
                if (r >= 0) r = sd_bus_message_close_container(m);
            }
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r < 0 ? r : sd_bus_message_close_container(m);
    }

    static int getLayout(sd_bus_message* m, void* data, sd_bus_error* error) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::int32_t parent = 0, depth = -1;
        Strings names;
        int r = sd_bus_message_read(m, "ii", &parent, &depth);
        if (r >= 0) r = sd_bus_message_read_strv(m, &names.list);
        // A negative result makes sd-bus send the caller an error reply, so a failure here needs
        // no reply of its own.
        if (r < 0) return r;
        // A tray that never says it is about to show the menu still gets the current one.
        if (!self->built_) self->rebuild();
        const DesktopMenuRow* row = self->row(parent);
        if (!row) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu row %d", parent);
        BusMessage reply;
        r = sd_bus_message_new_method_return(m, &reply.m);
        if (r >= 0) r = sd_bus_message_append(reply.m, "u", self->revision_);
        if (r >= 0) r = self->appendRow(reply.m, *row, depth, names.set());
        // With a null bus, sd-bus uses the connection the reply message belongs to.
        if (r >= 0) r = sd_bus_send(nullptr, reply.m, nullptr);
        return r;
    }

    static int getGroupProperties(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        const std::int32_t* ids = nullptr;
        std::size_t bytes = 0;
        Strings names;
        // The ids point into the message itself and must not be freed. The length is in bytes: 12
        // bytes are three ids.
        int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &bytes);
        if (r >= 0) r = sd_bus_message_read_strv(m, &names.list);
        if (r < 0) return r;
        if (!self->built_) self->rebuild();
        const auto wanted = names.set();
        BusMessage reply;
        r = sd_bus_message_new_method_return(m, &reply.m);
        if (r >= 0) r = sd_bus_message_open_container(reply.m, 'a', "(ia{sv})");
        for (std::size_t i = 0; r >= 0 && i < bytes / sizeof(std::int32_t); ++i) {
            const DesktopMenuRow* row = self->row(ids[i]);
            // Ids from an older menu are skipped, so one stale id doesn't cost the tray the rest
            // of its answer.
            if (!row) continue;
            r = sd_bus_message_open_container(reply.m, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(reply.m, "i", row->id);
            if (r >= 0) r = self->appendProperties(reply.m, *row, wanted);
            if (r >= 0) r = sd_bus_message_close_container(reply.m);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply.m);
        if (r >= 0) r = sd_bus_send(nullptr, reply.m, nullptr);
        return r;
    }

    static int getProperty(sd_bus_message* m, void* data, sd_bus_error* error) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::int32_t id = 0;
        const char* name = nullptr;
        int r = sd_bus_message_read(m, "is", &id, &name);
        if (r < 0) return r;
        if (!self->built_) self->rebuild();
        const DesktopMenuRow* row = self->row(id);
        if (!row) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu row %d", id);
        // Only properties the row really has can be found. Asking a plain row for toggle-state
        // ends in the error below, not in a 0.
        for (const Property& property : properties(*row)) {
            if (!name || std::strcmp(property.name, name) != 0) continue;
            BusMessage reply;
            r = sd_bus_message_new_method_return(m, &reply.m);
            if (r >= 0) r = appendValue(reply.m, property);
            if (r >= 0) r = sd_bus_send(nullptr, reply.m, nullptr);
            return r;
        }
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No property %s", name ? name : "");
    }

    // The tray decides what to send, so anything that isn't a choosable leaf is ignored: unknown
    // ids, the root, disabled rows, separators and rows with a submenu. The callback and the item
    // are copied, because the rows may be rebuilt before the posted call runs.
    void clicked(std::int32_t id) {
        const DesktopMenuRow* row = this->row(id);
        if (!row || id == 0 || !row->item.enabled || row->item.separator || !row->children.empty() || !choose_) return;
        asio::post(loop_, [choose = choose_, item = row->item] { choose(item); });
    }

    static int event(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::int32_t id = 0;
        const char* kind = nullptr;
        const int r = sd_bus_message_read(m, "is", &id, &kind);
        if (r < 0) return r;
        // Other kinds of event are acknowledged and otherwise ignored. The reply doesn't wait for
        // the chosen action, which is only posted.
        if (kind && std::strcmp(kind, "clicked") == 0) self->clicked(id);
        return sd_bus_reply_method_return(m, "");
    }

    static int eventGroup(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
        // Entering a struct returns 0 at the end of the array, which ends the loop without an
        // error.
        while (r > 0) {
            r = sd_bus_message_enter_container(m, 'r', "isvu");
            if (r <= 0) break;
            std::int32_t id = 0;
            const char* kind = nullptr;
            std::uint32_t at = 0;
            r = sd_bus_message_read(m, "is", &id, &kind);
            // The data and the timestamp are unused but must be consumed, since sd-bus refuses to
            // leave a container that still has unread members.
            if (r >= 0) r = sd_bus_message_skip(m, "v");
            if (r >= 0) r = sd_bus_message_read(m, "u", &at);
            if (r >= 0) r = sd_bus_message_exit_container(m);
            if (r >= 0 && kind && std::strcmp(kind, "clicked") == 0) self->clicked(id);
            // The calls above may leave any non-negative value in r, while the loop goes on only
            // above 0.
            if (r >= 0) r = 1;
        }
        if (r < 0) return r;
        return sd_bus_reply_method_return(m, "ai", 0);
    }

    static int aboutToShow(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::int32_t id = 0;
        const int r = sd_bus_message_read(m, "i", &id);
        if (r < 0) return r;
        // The whole menu is made anew when it opens; a submenu comes with it.
        const bool whole = id == 0;
        if (whole) {
            self->rebuild();
            // No LayoutUpdated signal is sent, as the true in the reply already asks the tray to
            // fetch the layout. At revision 4 this makes 5, and the GetLayout that follows returns
            // the fresh rows under 5 without building them again.
            ++self->revision_;
        }
        return sd_bus_reply_method_return(m, "b", whole ? 1 : 0);
    }

    static int aboutToShowGroup(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        const std::int32_t* ids = nullptr;
        std::size_t bytes = 0;
        const int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &bytes);
        if (r < 0) return r;
        bool whole = false;
        // The rebuild happens once, however often the root is listed.
        for (std::size_t i = 0; i < bytes / sizeof(std::int32_t); ++i) whole = whole || ids[i] == 0;
        if (whole) {
            self->rebuild();
            ++self->revision_;
        }
        // The reply is two arrays, each given as a count and its elements: "1, 0" is one updated
        // id, the root, and the last 0 is an empty list of errors.
        return whole ? sd_bus_reply_method_return(m, "aiai", 1, 0, 0) : sd_bus_reply_method_return(m, "aiai", 0, 0);
    }

    // The tray's watcher or the shell came (again): it knows nothing of the item yet.
    static int ownerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        // An empty new owner means that the name went away, so there is nobody to tell.
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name || !after || !*after) return 0;
        if (std::strcmp(name, watcherName) == 0) self->registerItem();
        if (std::strcmp(name, shellName) == 0) self->offerToShell();
        return 0;
    }

    static int menuWanted(sd_bus_message*, void* data, sd_bus_error*) {
        static_cast<DesktopStatusItem*>(data)->offerToShell();
        return 0;
    }

    // Notifications.
    static int notified(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::uint64_t cookie = 0;
        if (sd_bus_message_get_reply_cookie(reply, &cookie) < 0) return 0;
        auto it = self->asking_.find(cookie);
        if (it == self->asking_.end()) return 0;
        Asking asking = std::move(it->second);
        self->asking_.erase(it);
        self->forget(asking.slot);
        std::uint32_t id = 0;
        const char* sender = sd_bus_message_get_sender(reply);
        if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &id) < 0 || !sender) {
            // No notification could be shown: the terminal asks, or nobody answers.
            asio::post(self->loop_, [self, life = std::weak_ptr<int>(self->life_), alert = std::move(asking.alert),
                                     then = std::move(asking.then)]() mutable {
                if (!life.expired()) self->terminal_->alert(alert, std::move(then));
            });
            return 0;
        }
        // The reply's sender is the server's unique name, which take later compares with the
        // sender of each signal.
        self->shown_[id] = Shown{sender, asking.alert.buttons.size(), std::move(asking.then)};
        return 0;
    }

    // Removes the entry as it returns it, so a callback runs at most once. If ActionInvoked for id
    // 7 is followed by NotificationClosed for 7, the second finds nothing. A signal from another
    // sender leaves the entry in place for the real server.
    std::optional<Shown> take(sd_bus_message* m, std::uint32_t id) {
        auto it = shown_.find(id);
        const char* sender = sd_bus_message_get_sender(m);
        if (it == shown_.end() || !sender || it->second.server != sender) return std::nullopt;
        Shown shown = std::move(it->second);
        shown_.erase(it);
        return shown;
    }

    static int actionInvoked(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::uint32_t id = 0;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "us", &id, &key) < 0 || !key) return 0;
        if (auto shown = self->take(m, id)) self->answer(std::move(shown->then), DesktopMenu::answer(key, shown->buttons));
        return 0;
    }

    // Dismissed, expired or closed unanswered: the alert's cancel.
    static int notificationClosed(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<DesktopStatusItem*>(data);
        std::uint32_t id = 0, reason = 0;
        if (sd_bus_message_read(m, "uu", &id, &reason) < 0) return 0;
        if (auto shown = self->take(m, id)) self->answer(std::move(shown->then), std::nullopt);
        return 0;
    }

    asio::io_context& loop_;
    std::unique_ptr<StatusItem> terminal_;
    std::string iconName_;
    std::string iconThemePath_;
    std::string name_;
    std::string status_;
    std::function<std::vector<MenuItem>()> build_;
    std::function<void(const MenuItem&)> choose_;
    // The position of a row is its id, and children refer to one another by it.
    std::vector<DesktopMenuRow> rows_;
    // False after setMenu until the next rebuild.
    bool built_ = false;
    std::uint32_t revision_ = 1;
    std::map<std::uint64_t, Asking> asking_;  // by the Notify call's cookie
    std::map<std::uint32_t, Shown> shown_;    // by the notification's id
    // Scratch space for one registration at a time; null between them.
    sd_bus_slot* slot_ = nullptr;
    std::vector<sd_bus_slot*> slots_;
    // Owned here alone, so weak references to it expire with the item.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // Last, so that it goes first: no handler runs on a half-destroyed item.
    std::shared_ptr<BusConnection> bus_;
};

}  // namespace

// Without a session bus the terminal item is returned as it came, and the program works without a
// tray. Otherwise the new item takes it over and uses it as the fallback for alerts.
std::unique_ptr<StatusItem> makeDesktopStatusItem(asio::io_context& loop, std::unique_ptr<StatusItem> terminal,
                                                  std::string iconName, std::string iconThemePath) {
    auto bus = BusConnection::open(loop, BusConnection::Kind::session);
    if (!bus->get()) return terminal;
    return std::make_unique<DesktopStatusItem>(loop, std::move(terminal), std::move(bus), std::move(iconName),
                                               std::move(iconThemePath));
}

}  // namespace panelwick
