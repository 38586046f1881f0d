// The global input hook on X11, through the RECORD extension.
//
// Two connections of our own: on the control one the listener creates a recording
// context for the device events of all clients (keyboard first, then pointer); the
// data one is handed to XRecordEnableContext, which blocks this thread and calls us
// back for every recorded event until the context is disabled, which nothing does.
// It is not read in rounds with sleeps between them: once this connection's socket is
// full the X server drops recorded data (docs/development.md, "Performance notes").

#include "linux/x11/input_x11.hpp"

#include <memory>

#include "core/input/input_mapping.hpp"
#include "linux/handles.hpp"
#include "linux/process.hpp"

// Last: Xlibint.h (for XESetError) defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#undef min
#undef max

namespace tapburn::platform {

namespace {

std::unexpected<Error> failed(ListenerFailure failure) { return std::unexpected(listener_error(failure)); }

// X protocol errors on our two connections. Xlib's process-wide error handler belongs
// to GTK (and by default ends the process), so each of our connections gets a hook of
// its own that notes the error and swallows it. Both connections are only ever used
// on the listener thread, where the hook runs.
thread_local int pending_x_error = 0;

int note_x_error(Display*, xError* error, XExtCodes*, int* ret_code) {
    pending_x_error = error->errorCode;
    *ret_code = 0;  // the request that failed reports failure to its caller
    return True;    // suppressed: never reaches the process-wide handler
}

// Xlib's kinds stay here, out of handles.hpp: its headers define macros (None, Bool,
// Status, True, False...) that every other file of this side would get too.
using DisplayPtr = Unique<Display, XCloseDisplay>;
using RangePtr = Unique<XRecordRange, XFree>;

DisplayPtr open_connection() {
    DisplayPtr display{XOpenDisplay(nullptr)};
    if (!display) return display;
    if (XExtCodes* codes = XAddExtension(display.get())) {
        XESetError(display.get(), codes->extension, &note_x_error);
    }
    return display;
}

// Sends what is queued and reports whether an X error came back meanwhile.
bool failed_after_sync(Display* display) {
    XSync(display, False);
    const bool failed = pending_x_error != 0;
    pending_x_error = 0;
    return failed;
}

// Each recorded event is ours to free.
void deliver(XPointer closure, XRecordInterceptData* recorded) {
    const Unique<XRecordInterceptData, XRecordFreeData> data{recorded};
    if (data->category == XRecordFromServer) {
        // data_len counts 4-byte units.
        if (auto event = map_x11_wire_event(data->data, std::size_t{data->data_len} * 4)) {
            (*reinterpret_cast<const EventCallback*>(closure))(*event);
        }
    }
}

}  // namespace

Result<void> watch_x11_input(const EventCallback& callback) {
    // Both connections are used on this thread while GTK uses its own on the main
    // thread: Xlib's locking must have been switched on when the process started.
    if (!xlib_threads_ready()) return failed(ListenerFailure::ThreadsUnavailable);

    // Keyboard part: the connections, the extension, and a context recording key
    // presses and releases of every client.
    const DisplayPtr control = open_connection();
    const DisplayPtr data = control ? open_connection() : DisplayPtr{};
    if (!control || !data) return failed(ListenerFailure::NoDisplay);

    // Asked quietly first: XRecordQueryVersion on a server without the extension has
    // Xlib print a line of its own on standard error before the program's.
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (!XQueryExtension(control.get(), "RECORD", &opcode, &first_event, &first_error)) {
        return failed(ListenerFailure::NoRecordExtension);
    }
    int major = 0;
    int minor = 0;
    if (!XRecordQueryVersion(control.get(), &major, &minor)) {
        return failed(ListenerFailure::NoRecordExtension);
    }

    XRecordClientSpec all_clients = XRecordAllClients;
    const RangePtr keys{XRecordAllocRange()};
    const RangePtr pointer{XRecordAllocRange()};
    if (!keys || !pointer) return failed(ListenerFailure::KeyboardRefused);
    keys->device_events.first = KeyPress;
    keys->device_events.last = KeyRelease;
    pointer->device_events.first = ButtonPress;
    pointer->device_events.last = MotionNotify;

    XRecordRange* key_ranges[] = {keys.get()};
    pending_x_error = 0;
    const XRecordContext context = XRecordCreateContext(control.get(), 0, &all_clients, 1, key_ranges, 1);
    if (context == 0 || failed_after_sync(control.get())) return failed(ListenerFailure::KeyboardRefused);

    // Pointer part: buttons and motion added to the same context (the keyboard range
    // is named again so that it stands whether the server adds or replaces ranges).
    XRecordRange* all_ranges[] = {keys.get(), pointer.get()};
    if (!XRecordRegisterClients(control.get(), context, 0, &all_clients, 1, all_ranges, 2) ||
        failed_after_sync(control.get())) {
        XRecordFreeContext(control.get(), context);
        return failed(ListenerFailure::PointerRefused);
    }

    // The context is known to the server (synced above) before the data connection,
    // another client, names it.
    auto* closure = reinterpret_cast<XPointer>(const_cast<EventCallback*>(&callback));
    if (!XRecordEnableContext(data.get(), context, &deliver, closure)) {
        XRecordFreeContext(control.get(), context);
        return failed(ListenerFailure::EnableFailed);
    }
    // Only reached if someone disabled the context: the wait has ended.
    XRecordFreeContext(control.get(), context);
    return {};
}

}  // namespace tapburn::platform
