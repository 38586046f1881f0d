// Owning handles for the C libraries of the Linux side: GLib and GObject, libinput,
// libudev, libwayland-client and libxkbcommon. Each is a std::unique_ptr whose deleter is
// the library's own release, so who owns what is in the types and nothing is freed by
// hand: a handle that goes out of scope, is reset or is replaced lets go of its object.
//
//   Ref<GSettings> settings{g_settings_new(...)};           // a GObject: g_object_unref
//   Owned<GVariant> reply{g_dbus_connection_call_sync(...)}; // g_variant_unref
//   Owned<GError> error;  g_file_load_contents(..., out(error));
//   Source timer{g_timeout_source_new(100)};                 // g_source_destroy + unref
//   Unique<WebKitUserScript, webkit_user_script_unref> script{...};  // any other kind
#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>
#include <glib-unix.h>
#include <glib.h>
#include <libinput.h>
#include <libudev.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace tapburn::platform {

// The deleter that calls Release: one per release function, so a handle is a bare pointer.
template <auto Release>
struct ReleaseWith {
    template <typename T>
    void operator()(T* handle) const noexcept {
        Release(handle);
    }
};

// A handle released by any C function, named where it is declared.
template <typename T, auto Release>
using Unique = std::unique_ptr<T, ReleaseWith<Release>>;

// A GObject of any class (GtkWidget, GSettings, GDBusConnection, WebKitWebContext, ...).
template <typename T>
using Ref = Unique<T, g_object_unref>;

// The protocol's header defines wl_*_destroy as static functions: a handle that named
// one in its type could not be a member of a class in a header, so they are called here.
struct DestroyProxy {
    void operator()(wl_registry* registry) const noexcept { wl_registry_destroy(registry); }
    void operator()(wl_seat* seat) const noexcept { wl_seat_destroy(seat); }
};

// The release of every other kind this side holds, one line each.
template <typename T>
struct ReleaseOf;
template <typename T>
using Owned = std::unique_ptr<T, typename ReleaseOf<T>::type>;

// clang-format off
template <> struct ReleaseOf<GError> { using type = ReleaseWith<g_error_free>; };
template <> struct ReleaseOf<GVariant> { using type = ReleaseWith<g_variant_unref>; };
template <> struct ReleaseOf<GVariantIter> { using type = ReleaseWith<g_variant_iter_free>; };
template <> struct ReleaseOf<GBytes> { using type = ReleaseWith<g_bytes_unref>; };
template <> struct ReleaseOf<GMainLoop> { using type = ReleaseWith<g_main_loop_unref>; };
template <> struct ReleaseOf<GMainContext> { using type = ReleaseWith<g_main_context_unref>; };
template <> struct ReleaseOf<char> { using type = ReleaseWith<g_free>; };         // a string GLib made
template <> struct ReleaseOf<char*> { using type = ReleaseWith<g_strfreev>; };    // a list of them
template <> struct ReleaseOf<GList> { using type = ReleaseWith<g_list_free>; };   // the list, not its items
template <> struct ReleaseOf<libinput> { using type = ReleaseWith<libinput_unref>; };
template <> struct ReleaseOf<libinput_device> { using type = ReleaseWith<libinput_device_unref>; };
template <> struct ReleaseOf<libinput_event> { using type = ReleaseWith<libinput_event_destroy>; };
template <> struct ReleaseOf<udev> { using type = ReleaseWith<udev_unref>; };
template <> struct ReleaseOf<wl_display> { using type = ReleaseWith<wl_display_disconnect>; };
template <> struct ReleaseOf<wl_registry> { using type = DestroyProxy; };
template <> struct ReleaseOf<wl_seat> { using type = DestroyProxy; };
template <> struct ReleaseOf<xkb_context> { using type = ReleaseWith<xkb_context_unref>; };
template <> struct ReleaseOf<xkb_keymap> { using type = ReleaseWith<xkb_keymap_unref>; };
// clang-format on

// A keyboard is released to the compositor where the seat's version has the request
// (3 and later), and only forgotten on older ones.
struct ReleaseKeyboard {
    void operator()(wl_keyboard* keyboard) const noexcept {
        if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(keyboard);
        } else {
            wl_keyboard_destroy(keyboard);
        }
    }
};
template <>
struct ReleaseOf<wl_keyboard> {
    using type = ReleaseKeyboard;
};

// A GSource this side made and attached: letting go of it takes it out of its context
// as well, so its callback never runs again. Resetting it from its own callback is
// allowed (GLib destroys a dispatching source once the callback returns).
struct DestroySource {
    void operator()(GSource* source) const noexcept {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using Source = std::unique_ptr<GSource, DestroySource>;

// Attaches a new source to a context (null: the default one) and hands back its handle.
inline Source attach(GSource* source, GMainContext* context) {
    g_source_attach(source, context);
    return Source{source};
}

// Attaches a source that calls `function` whenever `fd` meets `condition`.
inline Source attach_fd(int fd, GIOCondition condition, GUnixFDSourceFunc function, gpointer data,
                        GMainContext* context) {
    GSource* source = g_unix_fd_source_new(fd, condition);
    // A descriptor source calls a GUnixFDSourceFunc through the GSourceFunc slot.
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(function)), data, nullptr);
    return attach(source, context);
}

// A source known only by the id GLib gave it (g_timeout_add, g_idle_add, ...): removed
// when the holder lets go. The callback that ends its own source with G_SOURCE_REMOVE
// calls forget() first, since the id is then no longer GLib's.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) noexcept : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) reset(std::exchange(other.id_, 0));
        return *this;
    }
    ~SourceId() { reset(); }

    explicit operator bool() const noexcept { return id_ != 0; }
    guint get() const noexcept { return id_; }
    void reset(guint id = 0) noexcept {
        if (id_ != 0) g_source_remove(id_);
        id_ = id;
    }
    void forget() noexcept { id_ = 0; }

private:
    guint id_ = 0;
};

// Lends a handle to a C function that returns an object through a T** argument:
//   g_dbus_connection_call_sync(..., out(error));
// The handle takes what was written once the call's full expression ends.
template <typename Handle>
class OutParam {
    using Pointer = typename Handle::pointer;

public:
    explicit OutParam(Handle& owner) noexcept : owner_(owner) {}
    OutParam(const OutParam&) = delete;
    OutParam& operator=(const OutParam&) = delete;
    ~OutParam() { owner_.reset(written_); }
    operator Pointer*() noexcept { return &written_; }

private:
    Handle& owner_;
    Pointer written_ = nullptr;
};

template <typename Handle>
OutParam<Handle> out(Handle& owner) noexcept {
    return OutParam<Handle>(owner);
}

}  // namespace tapburn::platform
