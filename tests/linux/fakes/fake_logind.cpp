#include "fake_logind.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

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

// Puts "$1" on /run/systemd in the mount namespace that unshare made, then runs the rest.
// Where / is no mount point (a chroot), /run is made private instead.
constexpr const char* SHOW_RECORDS =
    R"(records=$1; shift; { mount --make-rprivate / 2>/dev/null || mount --make-rprivate /run; } && )"
    R"(mkdir -p /run/systemd && mount --bind "$records" /run/systemd && exec "$@")";

// A record as logind writes it: a new file renamed over the old, which is what sd-login's
// monitors wake for.
void write_record(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path made = path.string() + ".new";
    std::ofstream{made} << text;
    std::filesystem::rename(made, path);
}

}  // namespace

bool FakeLogind::start() {
    platform::Owned<GError> error;
    if (!bus_.start(platform::out(error))) {
        std::fprintf(stderr, "fake logind: %s\n", error->message);
        return false;
    }
    address = bus_.address();
    char folder[] = "/tmp/tapburn-logind-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("fake logind: the records' folder");
        return false;
    }
    records = folder;
    std::filesystem::permissions(records, std::filesystem::perms(0755));
    set_running(true);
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
    if (!records.empty()) std::filesystem::remove_all(records);
    records.clear();
}

void FakeLogind::set_running(bool running) {
    for (const char* kind : {"seats", "sessions", "users"}) {
        const std::filesystem::path folder = std::filesystem::path{records} / kind;
        if (running) {
            std::filesystem::create_directory(folder);
        } else {
            std::filesystem::remove_all(folder);
        }
    }
    if (running) write_records({});
}

std::vector<std::string> FakeLogind::with_records(std::vector<std::string> command) const {
    std::vector<std::string> wrapped{"/usr/bin/unshare", "--mount", "--propagation", "unchanged", "/bin/sh", "-c",
                                     SHOW_RECORDS,       "sh",      records};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

void FakeLogind::write_records(const std::vector<FakeSession>& before) const {
    const std::filesystem::path folder{records};
    const FakeSession* in_front = nullptr;
    std::string ids, uids;
    for (const FakeSession& s : sessions_) {
        const bool active = s.id == front_;
        if (active) in_front = &s;
        write_record(folder / "sessions" / s.id, "UID=" + std::to_string(s.uid) + "\nUSER=user" +
                                                     std::to_string(s.uid) + "\nACTIVE=" + (active ? "1" : "0") +
                                                     "\nSTATE=" +
                                                     (s.closing ? "closing"
                                                      : active  ? "active"
                                                                : "online") +
                                                     "\nREMOTE=" + (s.remote ? "1" : "0") +
                                                     "\nTYPE=wayland\nCLASS=" + s.session_class + "\nSEAT=seat0\n");
        ids += (ids.empty() ? "" : " ") + s.id;
        uids += (uids.empty() ? "" : " ") + std::to_string(s.uid);
    }
    for (const FakeSession& gone : before) {
        if (!session(gone.path())) std::filesystem::remove(folder / "sessions" / gone.id);
    }
    std::string seat = "IS_SEAT0=1\nCAN_MULTI_SESSION=1\n";
    if (in_front != nullptr) seat += "ACTIVE=" + in_front->id + "\nACTIVE_UID=" + std::to_string(in_front->uid) + "\n";
    if (!ids.empty()) seat += "SESSIONS=" + ids + "\nUIDS=" + uids + "\n";
    write_record(folder / "seats" / "seat0", seat);
}

void FakeLogind::set(std::vector<FakeSession> sessions, std::string front) {
    const std::vector<FakeSession> before = std::exchange(sessions_, std::move(sessions));
    front_ = std::move(front);
    write_records(before);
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
