// Toggling relies only on the order hide-or-move, show, focus, event; each step's failure ends
// the toggle with its message.
#include "shell/menubar_window.h"

#include "shell/window_geometry.h"

namespace shell {

// The width of 420 is twice the 210 that menubar_window_origin takes off the click's x, so at a
// scale factor of 1 the panel is centred under the click; change the two together.
framework::WindowOptions menubar_window_options() {
    framework::WindowOptions options;
    options.label = std::string(MENUBAR_WINDOW);
    options.url = "index.html?mode=menubar";
    options.title = "Tolvane";
    options.width = 420;
    options.height = 360;
    options.min_width = 420;
    options.min_height = 360;
    options.resizable = false;
    // Created hidden, so nothing appears until toggle_menubar_window has placed it.
    options.visible = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    return options;
}

util::Status build_menubar_window(framework::App& app) {
    return app.create_window(menubar_window_options());
}

util::Status toggle_menubar_window(framework::App& app, double x, double y) {
    // Without the window a toggle is a success that does nothing, so a click on the item before
    // the window is built reports no error.
    if (!app.has_window(MENUBAR_WINDOW)) return {};
    if (app.is_window_visible(MENUBAR_WINDOW)) {
        if (auto hidden = app.hide_window(MENUBAR_WINDOW); !hidden.ok()) {
            return util::fail("Could not hide menu bar window: " + hidden.error());
        }
        return {};
    }
    // A click at (1000, 0) gives the corner (790, 8); one at (100, 0) would give x = -110 and is
    // held at 8.
    WindowOrigin origin = menubar_window_origin(x, y);
    if (auto moved = app.set_window_position(MENUBAR_WINDOW, origin.x, origin.y); !moved.ok()) {
        return util::fail("Could not position menu bar window: " + moved.error());
    }
    if (auto shown = app.show_window(MENUBAR_WINDOW); !shown.ok()) {
        return util::fail("Could not show menu bar window: " + shown.error());
    }
    if (auto focused = app.focus_window(MENUBAR_WINDOW); !focused.ok()) {
        return util::fail("Could not focus menu bar window: " + focused.error());
    }
    // Sent only after placing, showing and focusing have all succeeded; hiding sends no event.
    app.emit(MENUBAR_OPENED_EVENT, nullptr);
    return {};
}

util::Status hide_menubar_window(framework::App& app) {
    if (!app.has_window(MENUBAR_WINDOW)) return {};
    if (auto hidden = app.hide_window(MENUBAR_WINDOW); !hidden.ok()) {
        return util::fail("Could not hide menu bar window: " + hidden.error());
    }
    return {};
}

void handle_window_event(framework::App& app, const std::string& label,
                         framework::WindowEventKind kind) {
    if (label == MENUBAR_WINDOW && kind == framework::WindowEventKind::FocusLost) {
        (void)app.hide_window(MENUBAR_WINDOW);
    }
}

}  // namespace shell
