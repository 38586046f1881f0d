#pragma once
// A fake logind: seat0, up to three sessions c1..c3 and the one in front, told two ways.
// - On a private bus (GLib's test bus), as the program's own reading asks for them
//   (Manager.GetSeat and ListSessions; the seat's ActiveSession; each session's User,
//   Class, Remote and Active). Answers on this thread's default main context, which its
//   user iterates.
// - As logind's records, the files that sd-login reads (seats/seat0, sessions/cN), in a
//   folder of the fake's that the counting service sees as /run/systemd (with_records).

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
    bool closing = false;  // its user has logged out; some of its processes linger
    std::string path() const { return "/org/freedesktop/login1/session/" + id; }
};

class FakeLogind {
public:
    // Starts the bus and takes logind's name on it, and makes the records' folder; false
    // (with the reason on stderr) if not.
    bool start();
    void stop();

    // The seat's sessions, and the one in front ("" for none); announced as logind
    // announces a switch: the sessions' records, then the seat's, each written anew; on
    // the bus the seat's ActiveSession, then each session's Active.
    void set(std::vector<FakeSession> sessions, std::string front);

    // Without logind running its records' folders are not there; they come back, with
    // the records of the sessions last set, as logind starts.
    void set_running(bool running);

    // `command` run where the records are logind's: in a mount namespace of its own with
    // them on /run/systemd (needs root). The same process runs it: its pid is the one
    // started.
    std::vector<std::string> with_records(std::vector<std::string> command) const;

    std::string address;  // the bus's, for DBUS_SYSTEM_BUS_ADDRESS
    std::string records;  // the folder that stands for /run/systemd

private:
    void announce(const std::string& path, const char* interface, const char* property);
    void write_records(const std::vector<FakeSession>& before) const;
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
