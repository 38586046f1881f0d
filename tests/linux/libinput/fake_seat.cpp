#include "fake_seat.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <umockdev.h>

namespace tapburn::testing_support {

namespace {

std::string read_text(const std::string& path) {
    std::ifstream file{path};
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string take_error(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return message;
}

constexpr const char* UMOCKDEV_PRELOAD = "libumockdev-preload.so.0";

}  // namespace

FakeSeat::FakeSeat(std::string devices_dir)
    : devices_dir_(std::move(devices_dir)), testbed_(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    g_free(root);
}

FakeSeat::~FakeSeat() { g_object_unref(testbed_); }

FakeDevice FakeSeat::add(const std::string& kind, int number, bool readable) {
    const std::string n = std::to_string(number);
    FakeDevice device{"/sys/devices/virtual/input/input" + n + "/event" + n, "/dev/input/event" + n};
    // The ioctl answers first: the device is announced, and opened, as soon as it is added.
    GError* error = nullptr;
    const std::string ioctl_file = devices_dir_ + "/" + kind + ".ioctl";
    if (!umockdev_testbed_load_ioctl(testbed_, device.node.c_str(), ioctl_file.c_str(), &error)) {
        throw std::runtime_error(ioctl_file + ": " + take_error(error));
    }
    std::string description = read_text(devices_dir_ + "/" + kind + ".umockdev");
    replace_all(description, "@N@", n);
    replace_all(description, "@MINOR@", std::to_string(64 + number));
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        throw std::runtime_error(kind + ".umockdev: " + take_error(error));
    }
    if (!readable) {
        const std::string file = root_ + device.node;
        if (chmod(file.c_str(), 0) != 0) throw std::runtime_error(file + ": " + std::strerror(errno));
    }
    return device;
}

void FakeSeat::remove(const FakeDevice& device) {
    umockdev_testbed_uevent(testbed_, device.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, device.syspath.c_str());
}

bool FakeSeat::write_frame(const FakeDevice& device, std::vector<input_event> events, timeval stamp) {
    events.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
    for (auto& e : events) {
        e.input_event_sec = stamp.tv_sec;
        e.input_event_usec = stamp.tv_usec;
    }
    const int fd = umockdev_testbed_get_dev_fd(testbed_, device.node.c_str());
    if (fd < 0) return false;
    const std::size_t size = events.size() * sizeof(input_event);
    // One write per frame: libinput reads whole frames.
    return write(fd, events.data(), size) == static_cast<ssize_t>(size);
}

std::vector<std::pair<std::string, std::string>> FakeSeat::environment(const std::string& shim) const {
    return {{"LD_PRELOAD", shim + ":" + UMOCKDEV_PRELOAD}, {"UMOCKDEV_DIR", root_}};
}

void FakeSeat::run_under_preload(char** argv) {
    if (dlopen(UMOCKDEV_PRELOAD, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        // Loaded: keep it out of the environment of the programs this one starts.
        unsetenv("LD_PRELOAD");
        return;
    }
    const char* preload = std::getenv("LD_PRELOAD");
    const std::string value = std::string(UMOCKDEV_PRELOAD) + (preload ? std::string(":") + preload : "");
    setenv("LD_PRELOAD", value.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("re-running under umockdev's preload library");
    std::exit(1);
}

}  // namespace tapburn::testing_support
