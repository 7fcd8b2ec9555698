
const WindowService = makeWindowService({
    Clutter, Gio, GLib, Meta, Shell, Main,
    seat: () => {
        const backend = global.stage.context?.get_backend?.() ?? Clutter.get_default_backend();
        return backend.get_default_seat();
    },
});

export default class WindowsExtension extends Extension {
    enable() {
        this._service = new WindowService(this.path);
        this._service.start();
    }

    disable() {
        this._service?.stop();
        this._service = null;
    }
}
