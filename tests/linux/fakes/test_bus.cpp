#include "test_bus.hpp"

namespace tapburn::testing_support {

using platform::Owned;

bool TestBus::start(GError** error) {
    bus_.reset(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    address_ = g_test_dbus_get_bus_address(bus_.get());
    connection_.reset(
        g_dbus_connection_new_for_address_sync(address_.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, error));
    return connection_ != nullptr;
}

bool TestBus::own(const char* name, GError** error) {
    const Owned<GVariant> reply{g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error)};
    return reply != nullptr;
}

void TestBus::stop() {
    connection_.reset();
    bus_.reset();
}

TestBus::~TestBus() {
    if (::getpid() != owner_) {
        static_cast<void>(connection_.release());
        static_cast<void>(bus_.release());
    }
}

void TestBus::take_down(GTestDBus* bus) {
    g_test_dbus_down(bus);
    g_object_unref(bus);
}

}  // namespace tapburn::testing_support
