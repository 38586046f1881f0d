#pragma once
// A private D-Bus daemon (GLib's test bus) and this process's connection to it, for the
// fakes that serve on it (a logind, a notification server). Answers on this thread's
// default main context, which the fake's user iterates.

#include <string>

#include <gio/gio.h>
#include <unistd.h>

#include "linux/handles.hpp"

namespace tapburn::testing_support {

class TestBus {
public:
    TestBus() = default;
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;
    // Lets go of what stop() would. GLib's test bus forks a watcher of this process that
    // ends with exit(), and so runs this process's destructors too: the copy there, made
    // while the daemon was starting, lets go of nothing.
    ~TestBus();

    // Starts the daemon and connects to it; false, with the reason in `error`, if the
    // connection fails.
    bool start(GError** error);
    // Takes the well-known `name` on the bus; false, with the reason in `error`, if the
    // daemon does not answer.
    bool own(const char* name, GError** error);
    // Closes the connection, then takes the daemon down.
    void stop();

    GDBusConnection* connection() const { return connection_.get(); }
    const std::string& address() const { return address_; }

private:
    static void take_down(GTestDBus* bus);

    // Declared in the order they come up: the connection goes before the daemon.
    platform::Unique<GTestDBus, take_down> bus_;
    platform::Ref<GDBusConnection> connection_;
    std::string address_;
    pid_t owner_ = ::getpid();
};

}  // namespace tapburn::testing_support
