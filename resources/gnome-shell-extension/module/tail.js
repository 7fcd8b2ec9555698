
const WindowService = makeWindowService({
    Clutter, Gio, GLib, Meta, Shell, Main,
    seat: () => {
        const backend = global.stage.context?.get_backend?.() ?? Clutter.get_default_backend();
        return backend.get_default_seat();
    },
});

const MenuIndicator = makeMenuIndicator({Gio, GLib, St, Main, PanelMenu, PopupMenu});

export default class WindowsExtension extends Extension {
    enable() {
        this._service = new WindowService(this.path);
        this._service.start();
        this._menu = new MenuIndicator(this._service);
        this._menu.start();
    }

    disable() {
        this._menu?.stop();
        this._menu = null;
        this._service?.stop();
        this._service = null;
    }
}
