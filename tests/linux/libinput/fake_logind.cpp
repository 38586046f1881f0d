#include "fake_logind.hpp"

#include <cstdio>
#include <string_view>

namespace tapburn::testing_support {

namespace {

constexpr const char* LOGIND_XML = R"xml(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSeat"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListSessions"><arg type="a(susso)" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Seat">
    <property name="ActiveSession" type="(so)" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="User" type="(uo)" access="read"/>
    <property name="Class" type="s" access="read"/>
    <property name="Remote" type="b" access="read"/>
    <property name="Active" type="b" access="read"/>
  </interface>
</node>)xml";

constexpr const char* SEAT_PATH = "/org/freedesktop/login1/seat/seat0";

}  // namespace

bool FakeLogind::start() {
    platform::Owned<GError> error;
    if (!bus_.start(platform::out(error))) {
        std::fprintf(stderr, "fake logind: %s\n", error->message);
        return false;
    }
    address = bus_.address();
    info_.reset(g_dbus_node_info_new_for_xml(LOGIND_XML, platform::out(error)));
    if (info_ == nullptr) {
        std::fprintf(stderr, "fake logind: %s\n", error->message);
        return false;
    }
    static const GDBusInterfaceVTable vtable{&FakeLogind::on_call, &FakeLogind::on_get, nullptr, {}};
    std::vector<std::pair<std::string, int>> objects{{"/org/freedesktop/login1", 0}, {SEAT_PATH, 1}};
    for (const char* id : {"c1", "c2", "c3"}) objects.emplace_back(FakeSession{id}.path(), 2);
    for (const auto& [path, index] : objects) {
        if (g_dbus_connection_register_object(bus_.connection(), path.c_str(), info_->interfaces[index], &vtable, this,
                                              nullptr, platform::out(error)) == 0) {
            std::fprintf(stderr, "fake logind: %s\n", error->message);
            return false;
        }
    }
    if (!bus_.own("org.freedesktop.login1", platform::out(error))) {
        std::fprintf(stderr, "fake logind: %s\n", error->message);
        return false;
    }
    return true;
}

void FakeLogind::stop() {
    bus_.stop();
    info_.reset();
}

void FakeLogind::set(std::vector<FakeSession> sessions, std::string front) {
    sessions_ = std::move(sessions);
    front_ = std::move(front);
    announce(SEAT_PATH, "org.freedesktop.login1.Seat", "ActiveSession");
    for (const FakeSession& session : sessions_) announce(session.path(), "org.freedesktop.login1.Session", "Active");
}

void FakeLogind::announce(const std::string& path, const char* interface, const char* property) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    GVariantBuilder invalidated;
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&invalidated, "s", property);
    g_dbus_connection_emit_signal(bus_.connection(), nullptr, path.c_str(), "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", g_variant_new("(sa{sv}as)", interface, &changed, &invalidated),
                                  nullptr);
    g_dbus_connection_flush_sync(bus_.connection(), nullptr, nullptr);
}

const FakeSession* FakeLogind::session(std::string_view path) const {
    for (const FakeSession& s : sessions_) {
        if (s.path() == path) return &s;
    }
    return nullptr;
}

void FakeLogind::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<FakeLogind*>(self_pointer);
    if (std::string_view{method} == "GetSeat") {
        const char* id = nullptr;
        g_variant_get(parameters, "(&s)", &id);
        if (std::string_view{id} == "seat0") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", SEAT_PATH));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSuchSeat", "No seat");
        }
        return;
    }
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(susso)"));
    for (const FakeSession& s : self->sessions_) {
        g_variant_builder_add(&list, "(susso)", s.id.c_str(), s.uid, "user", "seat0", s.path().c_str());
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(susso))", &list));
}

GVariant* FakeLogind::on_get(GDBusConnection*, const char*, const char* path, const char*, const char* property,
                             GError** error, gpointer self_pointer) {
    auto* self = static_cast<FakeLogind*>(self_pointer);
    const std::string_view name{property};
    if (name == "ActiveSession") {
        const FakeSession* front = nullptr;
        for (const FakeSession& s : self->sessions_) {
            if (s.id == self->front_) front = &s;
        }
        return front != nullptr ? g_variant_new("(so)", front->id.c_str(), front->path().c_str())
                                : g_variant_new("(so)", "", "/");
    }
    const FakeSession* s = self->session(path);
    if (s == nullptr) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such session");
        return nullptr;
    }
    if (name == "User") return g_variant_new("(uo)", s->uid, "/org/freedesktop/login1/user/_0");
    if (name == "Class") return g_variant_new_string(s->session_class.c_str());
    if (name == "Remote") return g_variant_new_boolean(s->remote);
    return g_variant_new_boolean(s->id == self->front_);
}

}  // namespace tapburn::testing_support
