// The window service both forms of the extension run. Each form passes in what its shell
// names in its own way: the gi modules, the shell's Main and the seat that types keys.
function makeWindowService({Clutter, Gio, GLib, Meta, Shell, Main, seat}) {
    const PATH = '/com/pellamor/Panelwick/Windows';
    const IFACE = `<node>
      <interface name="com.pellamor.Panelwick.Windows">
        <method name="List"><arg type="s" direction="out" name="state"/></method>
        <method name="Activate"><arg type="t" direction="in" name="window"/><arg type="b" direction="out" name="done"/></method>
        <method name="Minimise"><arg type="t" direction="in" name="window"/><arg type="b" direction="out" name="done"/></method>
        <method name="ShowWorkspace"><arg type="i" direction="in" name="index"/><arg type="b" direction="out" name="done"/></method>
        <method name="SendKeys"><arg type="i" direction="in" name="pid"/><arg type="au" direction="in" name="keysyms"/><arg type="b" direction="out" name="sent"/></method>
        <method name="ShowOverview"><arg type="b" direction="out" name="shown"/></method>
        <signal name="Changed"/>
      </interface>
    </node>`;
    // 2: ShowOverview.
    const VERSION = 2;
    // The methods and the types of their answers; only the agent may call them.
    const METHODS = {
        List: ['_list', '(s)'],
        Activate: ['_activate', '(b)'],
        Minimise: ['_minimise', '(b)'],
        ShowWorkspace: ['_showWorkspace', '(b)'],
        SendKeys: ['_sendKeys', '(b)'],
        ShowOverview: ['_showOverview', '(b)'],
    };

    function kindOf(window) {
        switch (window.get_window_type()) {
        case Meta.WindowType.NORMAL:
            return window.get_transient_for() ? 'dialog' : 'normal';
        case Meta.WindowType.DIALOG:
        case Meta.WindowType.MODAL_DIALOG:
            return 'dialog';
        default:
            return 'panel';
        }
    }

    // The desktop-file id of the app the shell sees the window as, '' for none (the shell
    // makes up an app, "window:<n>", for a window it cannot place).
    function desktopOf(window) {
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        const id = app ? app.get_id() || '' : '';
        return id.endsWith('.desktop') ? id.slice(0, -'.desktop'.length) : '';
    }

    function managedWindows() {
        return global.get_window_actors()
            .map(actor => actor.get_meta_window())
            .filter(window => window && !window.is_override_redirect())
            .sort((a, b) => a.get_stable_sequence() - b.get_stable_sequence());
    }

    function findWindow(id) {
        return managedWindows().find(window => window.get_id() === id) || null;
    }

    class WindowService {
        // `folder` holds the file `agent`: the programs allowed to call, one path a line.
        constructor(folder) {
            this._folder = folder;
            this._callers = new Set();
            for (const [name, [handler, signature]] of Object.entries(METHODS)) {
                this[`${name}Async`] = (parameters, invocation) => this._checked(invocation, () => {
                    invocation.return_value(new GLib.Variant(signature, [this[handler](...parameters)]));
                });
            }
            this._signals = [];
            this._windowSignals = new Map();
            this._pending = 0;
            this._keyboard = null;
        }

        start() {
            // Made once: a keyboard that appears just before its first key can lose that key.
            this._keyboard = seat().create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            this._dbus = Gio.DBusExportedObject.wrapJSObject(IFACE, this);
            this._dbus.export(Gio.DBus.session, PATH);
            const watch = (object, names) => {
                for (const name of names)
                    this._signals.push([object, object.connect(name, () => this._changed())]);
            };
            watch(global.display, ['window-created', 'notify::focus-window']);
            watch(global.workspace_manager, ['active-workspace-changed', 'notify::n-workspaces']);
            this._signals.push([global.display, global.display.connect('window-created', (_, w) => this._watch(w))]);
            for (const window of managedWindows())
                this._watch(window);
            this._changed();
        }

        stop() {
            for (const [object, id] of this._signals)
                object.disconnect(id);
            this._signals = [];
            for (const [window, ids] of this._windowSignals)
                ids.forEach(id => window.disconnect(id));
            this._windowSignals.clear();
            if (this._pending)
                GLib.source_remove(this._pending);
            this._pending = 0;
            this._dbus.unexport();
            this._dbus = null;
            this._keyboard = null;
        }

        _watch(window) {
            if (this._windowSignals.has(window))
                return;
            const ids = ['notify::title', 'notify::minimized', 'notify::fullscreen', 'workspace-changed']
                .map(name => window.connect(name, () => this._changed()));
            ids.push(window.connect('unmanaged', () => {
                (this._windowSignals.get(window) || []).forEach(id => window.disconnect(id));
                this._windowSignals.delete(window);
                this._changed();
            }));
            this._windowSignals.set(window, ids);
        }

        // Many changes in one main-loop turn make one signal.
        _changed() {
            if (this._pending)
                return;
            this._pending = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                this._pending = 0;
                if (this._dbus)
                    this._dbus.emit_signal('Changed', null);
                return GLib.SOURCE_REMOVE;
            });
        }

        // Window titles and typed keys are for the agent only: a caller is let in when the
        // program it runs is one the agent named when it put this extension in place.
        _checked(invocation, answer) {
            const run = () => {
                try {
                    answer();
                } catch (e) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', String(e));
                }
            };
            const deny = () => invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                'Only Quillaby may use its window access');
            const sender = invocation.get_sender();
            if (this._callers.has(sender)) {
                run();
                return;
            }
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
                Gio.DBusCallFlags.NONE, 1000, null, (connection, result) => {
                    let allowed = false;
                    try {
                        const [pid] = connection.call_finish(result).deepUnpack();
                        allowed = this._isAgent(pid);
                    } catch (e) {
                        allowed = false;
                    }
                    // A bus never gives a unique name twice, so a caller let in stays so. One turned
                    // away is looked at again: the agent may name a new program of its own meanwhile.
                    if (allowed) {
                        if (this._callers.size >= 64)
                            this._callers.clear();
                        this._callers.add(sender);
                        run();
                    } else {
                        deny();
                    }
                });
        }

        _isAgent(pid) {
            const program = GLib.file_read_link(`/proc/${pid}/exe`);
            const [, bytes] = GLib.file_get_contents(GLib.build_filenamev([this._folder, 'agent']));
            return new TextDecoder().decode(bytes).split('\n').includes(program);
        }

        _list() {
            const manager = global.workspace_manager;
            const focus = global.display.focus_window;
            const windows = managedWindows().map(window => {
                const workspace = window.is_on_all_workspaces() ? null : window.get_workspace();
                return {
                    id: window.get_id(),
                    pid: window.get_pid(),
                    class: window.get_wm_class() || '',
                    instance: window.get_wm_class_instance() || '',
                    app: window.get_gtk_application_id() || window.get_sandboxed_app_id() || '',
                    desktop: desktopOf(window),
                    title: window.get_title() || '',
                    minimized: window.minimized,
                    fullscreen: window.is_fullscreen(),
                    kind: kindOf(window),
                    workspace: workspace ? workspace.index() : -1,
                };
            });
            return JSON.stringify({
                version: VERSION,
                windows,
                focus: focus ? focus.get_id() : null,
                workspace: manager.get_active_workspace_index(),
                workspaces: manager.get_n_workspaces(),
            });
        }

        _activate(id) {
            const window = findWindow(id);
            if (!window)
                return false;
            const time = global.display.get_current_time_roundtrip();
            // Leaving the Overview gives the focus back to the window it had; ours comes after.
            if (Main.overview.visible) {
                const id = Main.overview.connect('hidden', () => {
                    Main.overview.disconnect(id);
                    GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                        const still = findWindow(window.get_id());
                        if (still)
                            Main.activateWindow(still, global.display.get_current_time_roundtrip());
                        return GLib.SOURCE_REMOVE;
                    });
                });
                Main.overview.hide();
            }
            Main.activateWindow(window, time);
            return true;
        }

        _minimise(id) {
            const window = findWindow(id);
            if (!window || !window.can_minimize())
                return false;
            window.minimize();
            return true;
        }

        _showWorkspace(index) {
            const manager = global.workspace_manager;
            if (index < 0 || index >= manager.get_n_workspaces())
                return false;
            if (Main.overview.visible)
                Main.overview.hide();
            manager.get_workspace_by_index(index).activate(global.display.get_current_time_roundtrip());
            return true;
        }

        _showOverview() {
            Main.overview.show();
            return true;
        }

        // Checked and typed in one turn of the shell's loop, so the focus cannot move between.
        _sendKeys(pid, keysyms) {
            const focus = global.display.focus_window;
            if (!focus || pid <= 0 || focus.get_pid() !== pid || keysyms.length === 0)
                return false;
            let time = GLib.get_monotonic_time();
            for (const keysym of keysyms)
                this._keyboard.notify_keyval(time++, keysym, Clutter.KeyState.PRESSED);
            for (const keysym of [...keysyms].reverse())
                this._keyboard.notify_keyval(time++, keysym, Clutter.KeyState.RELEASED);
            return true;
        }
    }

    return WindowService;
}

// The agent's status menu as a panel indicator, for a shell with no tray of its own. The agent
// hands over where its menu is (com.canonical.dbusmenu on its own bus name); the indicator reads
// it anew each time it opens and passes a chosen row back as a click. Shown only while no
// StatusNotifierWatcher runs: with a tray in the panel, the agent's own item is enough.
function makeMenuIndicator({Gio, GLib, St, Main, PanelMenu, PopupMenu}) {
    const PATH = '/com/pellamor/Panelwick/Menu';
    const IFACE = `<node>
      <interface name="com.pellamor.Panelwick.Menu">
        <method name="ShowMenu"><arg type="o" direction="in" name="path"/></method>
        <method name="Rows"><arg type="s" direction="out" name="rows"/></method>
        <method name="Choose"><arg type="s" direction="in" name="label"/><arg type="b" direction="out" name="done"/></method>
        <signal name="MenuWanted"/>
      </interface>
    </node>`;
    const MENU = 'com.canonical.dbusmenu';
    const TRAY = 'org.kde.StatusNotifierWatcher';

    // A single "_" marks the access key; "__" is one underscore.
    function plain(label) {
        return String(label).split('__').map(part => part.replace(/_/g, '')).join('_');
    }

    class MenuIndicator {
        // `windows`: the window service, whose caller check this shares.
        constructor(windows) {
            this._windows = windows;
            this._owner = null;
            this._path = null;
            this._tray = false;
            this._button = null;
            this._ownerWatch = 0;
        }

        start() {
            this._dbus = Gio.DBusExportedObject.wrapJSObject(IFACE, this);
            this._dbus.export(Gio.DBus.session, PATH);
            this._trayWatch = Gio.bus_watch_name(Gio.BusType.SESSION, TRAY, Gio.BusNameWatcherFlags.NONE,
                () => this._setTray(true), () => this._setTray(false));
            // An agent that runs already learns that the indicator can show its menu now.
            this._dbus.emit_signal('MenuWanted', null);
        }

        stop() {
            Gio.bus_unwatch_name(this._trayWatch);
            this._forgetOwner();
            this._update();
            this._dbus.unexport();
            this._dbus = null;
        }

        ShowMenuAsync([path], invocation) {
            this._windows._checked(invocation, () => {
                this._forgetOwner();
                this._owner = invocation.get_sender();
                this._path = path;
                this._ownerWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, this._owner,
                    Gio.BusNameWatcherFlags.NONE, null, () => {
                        this._forgetOwner();
                        this._update();
                    });
                this._update();
                invocation.return_value(null);
            });
        }

        // What the indicator shows when it opens, and a row chosen as a click chooses it: for
        // checks from outside the shell.
        RowsAsync(parameters, invocation) {
            this._windows._checked(invocation, () => {
                if (this._button)
                    this._fill();
                const rows = this._button ? this._rowsOf(this._button.menu) : null;
                invocation.return_value(new GLib.Variant('(s)', [JSON.stringify(rows)]));
            });
        }

        ChooseAsync([label], invocation) {
            this._windows._checked(invocation, () => {
                const item = this._button ? this._find(this._button.menu, label) : null;
                if (item)
                    item.activate(null);
                invocation.return_value(new GLib.Variant('(b)', [Boolean(item)]));
            });
        }

        _setTray(present) {
            this._tray = present;
            this._update();
        }

        _forgetOwner() {
            if (this._ownerWatch)
                Gio.bus_unwatch_name(this._ownerWatch);
            this._ownerWatch = 0;
            this._owner = null;
            this._path = null;
        }

        _update() {
            const wanted = Boolean(this._dbus && this._owner && !this._tray);
            if (wanted && !this._button) {
                this._button = new PanelMenu.Button(0.0, 'Quillaby', false);
                this._button.add_child(new St.Icon({
                    gicon: Gio.ThemedIcon.new_with_default_fallbacks('com.pellamor.panelwick'),
                    fallback_icon_name: 'view-app-grid-symbolic',
                    style_class: 'system-status-icon',
                }));
                this._button.menu.connect('open-state-changed', (menu, open) => {
                    if (open)
                        this._fill();
                });
                Main.panel.addToStatusArea('quillaby-menu', this._button);
            } else if (!wanted && this._button) {
                this._button.destroy();
                this._button = null;
            }
        }

        _call(method, parameters, type) {
            return Gio.DBus.session.call_sync(this._owner, this._path, MENU, method, parameters,
                new GLib.VariantType(type), Gio.DBusCallFlags.NONE, 500, null);
        }

        // The menu as the agent makes it at this moment: it is about to be shown.
        _fill() {
            const menu = this._button.menu;
            menu.removeAll();
            let root = null;
            try {
                this._call('AboutToShow', new GLib.Variant('(i)', [0]), '(b)');
                root = this._call('GetLayout', new GLib.Variant('(iias)', [0, -1, []]), '(u(ia{sv}av))')
                    .recursiveUnpack()[1];
            } catch (e) {
                menu.addMenuItem(new PopupMenu.PopupMenuItem('Quillaby does not answer', {reactive: false}));
                return;
            }
            this._add(menu, root[2]);
        }

        _add(menu, rows) {
            for (const [id, props, children] of rows) {
                if (props.visible === false)
                    continue;
                if (props.type === 'separator') {
                    menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                    continue;
                }
                const label = plain(props.label || '');
                let item;
                if (props['children-display'] === 'submenu') {
                    item = new PopupMenu.PopupSubMenuMenuItem(label);
                    this._add(item.menu, children);
                } else {
                    item = new PopupMenu.PopupMenuItem(label);
                    item.connect('activate', () => this._click(id));
                }
                item._quillabyChecked = props['toggle-type'] === 'checkmark' && props['toggle-state'] === 1;
                if (props['toggle-type'] === 'checkmark')
                    item.setOrnament(item._quillabyChecked ? PopupMenu.Ornament.CHECK : PopupMenu.Ornament.NONE);
                item.setSensitive(props.enabled !== false);
                menu.addMenuItem(item);
            }
        }

        _click(id) {
            if (!this._owner)
                return;
            Gio.DBus.session.call(this._owner, this._path, MENU, 'Event',
                new GLib.Variant('(isvu)', [id, 'clicked', new GLib.Variant('s', ''), 0]),
                null, Gio.DBusCallFlags.NONE, 1000, null, null);
        }

        _items(menu) {
            return menu._getMenuItems().map(item => item.menu && item.menu !== menu ? [item, item.menu] : [item, null]);
        }

        _rowsOf(menu) {
            return this._items(menu).map(([item, submenu]) => {
                if (item instanceof PopupMenu.PopupSeparatorMenuItem)
                    return {separator: true};
                const row = {
                    label: item.label ? item.label.get_text() : '',
                    enabled: item.getSensitive ? item.getSensitive() : item.reactive,
                    checked: Boolean(item._quillabyChecked),
                };
                if (submenu)
                    row.children = this._rowsOf(submenu);
                return row;
            });
        }

        _find(menu, label) {
            for (const [item, submenu] of this._items(menu)) {
                if (submenu) {
                    const found = this._find(submenu, label);
                    if (found)
                        return found;
                } else if (item.label && item.label.get_text() === label) {
                    return item;
                }
            }
            return null;
        }
    }

    return MenuIndicator;
}
