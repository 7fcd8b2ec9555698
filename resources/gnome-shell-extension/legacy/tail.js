
const WindowService = makeWindowService({
    Clutter, Gio, GLib, Meta, Shell, Main,
    seat: () => Clutter.get_default_backend().get_default_seat(),
});

const MenuIndicator = makeMenuIndicator({Gio, GLib, St, Main, PanelMenu, PopupMenu});

let service = null;
let menu = null;

function init() {
}

function enable() {
    service = new WindowService(imports.misc.extensionUtils.getCurrentExtension().path);
    service.start();
    menu = new MenuIndicator(service);
    menu.start();
}

function disable() {
    if (menu)
        menu.stop();
    menu = null;
    if (service)
        service.stop();
    service = null;
}
