#pragma once
// A Wayland compositor just large enough to announce a keyboard: one wl_seat global
// (version 7) whose keyboard objects get the default keymap and the repeat settings the
// test sets, again whenever it changes them, as compositors do. It runs on the calling
// thread's default main context, which the test iterates while it waits.
// The socket goes into XDG_RUNTIME_DIR, which must be set.

#include <cstdint>
#include <string>
#include <vector>

#include <glib.h>

#include "linux/handles.hpp"

struct wl_resource;
struct wl_client;

namespace tapburn::testing_support {

class FakeCompositor {
public:
    FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // WAYLAND_DISPLAY for its clients.
    const std::string& socket() const { return socket_; }

    // Announced to every keyboard object now and later ones.
    void set_repeat(std::int32_t rate, std::int32_t delay);
    // Whether the seat has a keyboard; clients release theirs when it goes.
    void set_keyboard(bool present);
    // A keymap in which the key named NAME (as "AC01", the key of "a" on a US layout)
    // does not repeat, sent to every keyboard object now and later ones.
    void stop_repeating(const std::string& name);

    // Keyboard objects clients hold now.
    std::size_t keyboards() const { return keyboards_.size(); }

    // The protocol's callbacks.
    void bind_seat(wl_client* client, std::uint32_t version, std::uint32_t id);
    void get_keyboard(wl_resource* seat, std::uint32_t id);
    void forget_seat(wl_resource* seat);
    void forget_keyboard(wl_resource* keyboard);

private:
    void send_keyboard_state(wl_resource* keyboard);
    void flush();

    // The display of a compositor: its clients are let go of before it.
    static void close_display(wl_display* display);

    std::string socket_;
    std::string keymap_;  // text, sent with its terminating NUL
    std::int32_t rate_ = 25;
    std::int32_t delay_ = 600;
    bool keyboard_present_ = true;
    std::vector<wl_resource*> seats_;
    std::vector<wl_resource*> keyboards_;
    // Last, so that they go first: the display's clients, let go of with it, are taken
    // out of the lists above; its source goes before it.
    platform::Unique<wl_display, close_display> display_;
    platform::Source source_;
};

}  // namespace tapburn::testing_support
