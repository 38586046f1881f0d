#include "fake_compositor.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <glib-unix.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

namespace tapburn::testing_support {

namespace {

FakeCompositor* compositor_of(wl_resource* resource) {
    return static_cast<FakeCompositor*>(wl_resource_get_user_data(resource));
}

void resource_destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct wl_keyboard_interface KEYBOARD_IMPLEMENTATION = {resource_destroy};

void seat_get_pointer(wl_client*, wl_resource*, std::uint32_t) {}
void seat_get_keyboard(wl_client*, wl_resource* seat, std::uint32_t id) { compositor_of(seat)->get_keyboard(seat, id); }
void seat_get_touch(wl_client*, wl_resource*, std::uint32_t) {}
const struct wl_seat_interface SEAT_IMPLEMENTATION = {seat_get_pointer, seat_get_keyboard, seat_get_touch,
                                                      resource_destroy};

void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    static_cast<FakeCompositor*>(data)->bind_seat(client, version, id);
}

// The keymap compositors send by default: the system's default layout.
std::string default_keymap() {
    const platform::Owned<xkb_context> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    const platform::Owned<xkb_keymap> keymap{
        context ? xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr};
    const platform::Unique<char, std::free> text{
        keymap ? xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr};
    std::string result = text ? text.get() : "";
    if (result.empty()) throw std::runtime_error("no default keymap (xkb-data missing?)");
    return result;
}

}  // namespace

FakeCompositor::FakeCompositor() : keymap_(default_keymap()), display_(wl_display_create()) {
    const char* name = wl_display_add_socket_auto(display_.get());
    if (name == nullptr) throw std::runtime_error("no Wayland socket (XDG_RUNTIME_DIR?)");
    socket_ = name;
    wl_global_create(display_.get(), &wl_seat_interface, 7, this, bind);
    GSource* source = g_unix_fd_source_new(wl_event_loop_get_fd(wl_display_get_event_loop(display_.get())), G_IO_IN);
    GUnixFDSourceFunc serve = [](int, GIOCondition, gpointer self) -> gboolean {
        auto* compositor = static_cast<FakeCompositor*>(self);
        wl_event_loop_dispatch(wl_display_get_event_loop(compositor->display_.get()), 0);
        compositor->flush();
        return G_SOURCE_CONTINUE;
    };
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(serve)), this, nullptr);
    source_ = platform::attach(source, nullptr);
}

void FakeCompositor::close_display(wl_display* display) {
    wl_display_destroy_clients(display);
    wl_display_destroy(display);
}

void FakeCompositor::flush() { wl_display_flush_clients(display_.get()); }

void FakeCompositor::bind_seat(wl_client* client, std::uint32_t version, std::uint32_t id) {
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(seat, &SEAT_IMPLEMENTATION, this,
                                   [](wl_resource* r) { compositor_of(r)->forget_seat(r); });
    seats_.push_back(seat);
    wl_seat_send_capabilities(seat, keyboard_present_ ? WL_SEAT_CAPABILITY_KEYBOARD : 0);
}

void FakeCompositor::get_keyboard(wl_resource* seat, std::uint32_t id) {
    wl_resource* keyboard = wl_resource_create(wl_resource_get_client(seat), &wl_keyboard_interface,
                                               wl_resource_get_version(seat), id);
    wl_resource_set_implementation(keyboard, &KEYBOARD_IMPLEMENTATION, this,
                                   [](wl_resource* r) { compositor_of(r)->forget_keyboard(r); });
    keyboards_.push_back(keyboard);
    if (keyboard_present_) send_keyboard_state(keyboard);
}

void FakeCompositor::forget_seat(wl_resource* seat) { std::erase(seats_, seat); }
void FakeCompositor::forget_keyboard(wl_resource* keyboard) { std::erase(keyboards_, keyboard); }

void FakeCompositor::send_keyboard_state(wl_resource* keyboard) {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const std::size_t size = keymap_.size() + 1;
    if (fd < 0 || write(fd, keymap_.c_str(), size) != static_cast<ssize_t>(size)) {
        throw std::runtime_error("cannot write the keymap");
    }
    wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    close(fd);
    if (wl_resource_get_version(keyboard) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
        wl_keyboard_send_repeat_info(keyboard, rate_, delay_);
    }
    flush();
}

void FakeCompositor::set_repeat(std::int32_t rate, std::int32_t delay) {
    rate_ = rate;
    delay_ = delay;
    for (wl_resource* keyboard : keyboards_) {
        if (wl_resource_get_version(keyboard) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
            wl_keyboard_send_repeat_info(keyboard, rate_, delay_);
        }
    }
    flush();
}

void FakeCompositor::stop_repeating(const std::string& name) {
    // The keymap's line for the key, "key <AC01>   {	[ a, A ] };", takes a repeat field.
    const std::string line = "key <" + name + ">";
    const std::size_t at = keymap_.find(line);
    const std::size_t brace = at == std::string::npos ? at : keymap_.find('{', at);
    if (brace == std::string::npos) throw std::runtime_error("no key <" + name + "> in the keymap");
    keymap_.insert(brace + 1, " repeat= No,");
    for (wl_resource* keyboard : keyboards_) send_keyboard_state(keyboard);
}

void FakeCompositor::set_keyboard(bool present) {
    keyboard_present_ = present;
    for (wl_resource* seat : seats_) wl_seat_send_capabilities(seat, present ? WL_SEAT_CAPABILITY_KEYBOARD : 0);
    flush();
}

}  // namespace tapburn::testing_support
