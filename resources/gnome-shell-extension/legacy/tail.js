
const WindowService = makeWindowService({
    Clutter, Gio, GLib, Meta, Shell, Main,
    seat: () => Clutter.get_default_backend().get_default_seat(),
});

let service = null;

function init() {
}

function enable() {
    service = new WindowService(imports.misc.extensionUtils.getCurrentExtension().path);
    service.start();
}

function disable() {
    if (service)
        service.stop();
    service = null;
}
