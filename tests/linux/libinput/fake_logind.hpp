#pragma once
// A fake logind on a private bus (GLib's test bus): seat0, up to three sessions c1..c3 and
// the one in front, as the counting service asks for them (Manager.GetSeat and
// ListSessions; the seat's ActiveSession; each session's User, Class, Remote and Active).
// Answers on this thread's default main context, which its user iterates.

#include <cstdint>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "linux/handles.hpp"
#include "test_bus.hpp"

namespace tapburn::testing_support {

struct FakeSession {
    std::string id;  // c1, c2 or c3
    std::uint32_t uid = 0;
    std::string session_class = "user";
    bool remote = false;
    std::string path() const { return "/org/freedesktop/login1/session/" + id; }
};

class FakeLogind {
public:
    // Starts the bus and takes logind's name on it; false (with the reason on stderr) if not.
    bool start();
    void stop();

    // The seat's sessions, and the one in front ("" for none); announced as logind
    // announces a switch: the seat's ActiveSession, then each session's Active.
    void set(std::vector<FakeSession> sessions, std::string front);

    std::string address;  // the bus's, for DBUS_SYSTEM_BUS_ADDRESS

private:
    void announce(const std::string& path, const char* interface, const char* property);
    const FakeSession* session(std::string_view path) const;
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get(GDBusConnection*, const char*, const char* path, const char*, const char* property,
                            GError** error, gpointer self);

    TestBus bus_;
    platform::Unique<GDBusNodeInfo, g_dbus_node_info_unref> info_;
    std::vector<FakeSession> sessions_;
    std::string front_;
};

}  // namespace tapburn::testing_support
