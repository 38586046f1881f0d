#include "fake_seat.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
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

std::string message_of(const platform::Owned<GError>& error) {
    return error != nullptr ? error->message : "unknown error";
}

constexpr const char* UMOCKDEV_PRELOAD = "libumockdev-preload.so.0";

// The target of a symbolic link, or "" if it is none.
std::string link_target(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string{};
}

// The character device that `path` leads to, following links, as the kernel itself
// answers (umockdev's preload library, in this process too, answers for its devices'
// paths); 0 if it leads to none.
dev_t device_behind(const std::string& path) {
    struct stat info = {};
    if (syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &info, 0) != 0 || !S_ISCHR(info.st_mode)) return 0;
    return info.st_rdev;
}

}  // namespace

timeval EventClock::next(std::chrono::milliseconds step) {
    using namespace std::chrono;
    timespec now_spec{};
    clock_gettime(CLOCK_MONOTONIC, &now_spec);
    const nanoseconds now = seconds(now_spec.tv_sec) + nanoseconds(now_spec.tv_nsec);
    stamp_ = stamp_.count() == 0 ? now : stamp_ + step;
    if (stamp_ > now) std::this_thread::sleep_for(stamp_ - now);
    return timeval{static_cast<time_t>(duration_cast<seconds>(stamp_).count()),
                   static_cast<suseconds_t>(duration_cast<microseconds>(stamp_ % seconds(1)).count())};
}

FakeSeat::FakeSeat(std::string devices_dir) : devices_dir_(std::move(devices_dir)), testbed_(umockdev_testbed_new()) {
    const platform::Owned<char> root{umockdev_testbed_get_root_dir(testbed_.get())};
    root_ = root.get();
}

namespace {

// The ioctl answers of `ioctl_file` with these keys down in EVIOCGKEY's bit mask, written
// to `copy`.
void write_keys_held(const std::string& ioctl_file, const std::vector<std::uint16_t>& held, const std::string& copy) {
    std::istringstream lines{read_text(ioctl_file)};
    std::ostringstream out;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("EVIOCGKEY(0) ", 0) == 0) {
            std::string bits(96 * 2, '0');  // hex, byte by byte: key code k is bit k % 8 of byte k / 8
            for (const std::uint16_t code : held) {
                if (code / 8 >= 96) throw std::runtime_error("no such key code: " + std::to_string(code));
                const std::size_t at = code / 8 * 2;
                const auto byte = static_cast<unsigned char>(std::stoul(bits.substr(at, 2), nullptr, 16) |
                                                             (1u << (code % 8)));
                constexpr char HEX[] = "0123456789ABCDEF";
                bits[at] = HEX[byte >> 4];
                bits[at + 1] = HEX[byte & 0xF];
            }
            line = "EVIOCGKEY(0) 96 " + bits;
        }
        out << line << '\n';
    }
    std::ofstream file{copy};
    file << out.str();
    if (!file) throw std::runtime_error("cannot write " + copy);
}

}  // namespace

FakeDevice FakeSeat::add(const std::string& kind, int number, bool readable, const std::vector<std::uint16_t>& held) {
    const std::string n = std::to_string(number);
    FakeDevice device{"/sys/devices/virtual/input/input" + n + "/event" + n, "/dev/input/event" + n};
    // The ioctl answers first: the device is announced, and opened, as soon as it is added.
    platform::Owned<GError> error;
    std::string ioctl_file = devices_dir_ + "/" + kind + ".ioctl";
    if (!held.empty()) {
        const std::string copy = root_ + "/held-" + kind + "-" + n + ".ioctl";
        write_keys_held(ioctl_file, held, copy);
        ioctl_file = copy;
    }
    if (!umockdev_testbed_load_ioctl(testbed_.get(), device.node.c_str(), ioctl_file.c_str(), platform::out(error))) {
        throw std::runtime_error(ioctl_file + ": " + message_of(error));
    }
    std::string description = read_text(devices_dir_ + "/" + kind + ".umockdev");
    replace_all(description, "@N@", n);
    replace_all(description, "@MINOR@", std::to_string(64 + number));
    if (!umockdev_testbed_add_from_string(testbed_.get(), description.c_str(), platform::out(error))) {
        throw std::runtime_error(kind + ".umockdev: " + message_of(error));
    }
    if (!readable) set_readable(device, false);
    return device;
}

void FakeSeat::set_readable(const FakeDevice& device, bool readable) {
    const std::string file = root_ + device.node;
    if (chmod(file.c_str(), readable ? 0660 : 0) != 0) throw std::runtime_error(file + ": " + std::strerror(errno));
}

void FakeSeat::remove(const FakeDevice& device) {
    umockdev_testbed_uevent(testbed_.get(), device.syspath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_.get(), device.syspath.c_str());
}

bool FakeSeat::read_by(const FakeDevice& device, pid_t pid) const {
    // The testbed's node links to the terminal that stands in for the device: matched by
    // its device number, since a reader in a mount namespace of its own (the service, on
    // logind's records) names its descriptors' files as that namespace sees them.
    const dev_t terminal = device_behind(root_ + device.node);
    if (terminal == 0) return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const platform::Unique<DIR, closedir> dir{opendir(fds.c_str())};
    if (dir == nullptr) return false;
    std::vector<std::string> nodes;    // descriptors of the node
    std::vector<std::string> watches;  // epoll descriptors
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        const std::string descriptor = fds + "/" + entry->d_name;
        if (device_behind(descriptor) == terminal) nodes.emplace_back(entry->d_name);
        if (link_target(descriptor) == "anon_inode:[eventpoll]") watches.emplace_back(entry->d_name);
    }
    // An epoll descriptor's fdinfo has one "tfd: N ..." line per descriptor it watches.
    for (const auto& watch : watches) {
        std::ifstream info{"/proc/" + std::to_string(pid) + "/fdinfo/" + watch};
        for (std::string line; std::getline(info, line);) {
            std::istringstream words{line};
            std::string tag, fd;
            if (words >> tag >> fd && tag == "tfd:" && std::find(nodes.begin(), nodes.end(), fd) != nodes.end()) {
                return true;
            }
        }
    }
    return false;
}

bool FakeSeat::write_frame(const FakeDevice& device, std::vector<input_event> events, timeval stamp) {
    events.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
    for (auto& e : events) {
        e.input_event_sec = stamp.tv_sec;
        e.input_event_usec = stamp.tv_usec;
    }
    const int fd = umockdev_testbed_get_dev_fd(testbed_.get(), device.node.c_str());
    if (fd < 0) return false;
    const std::size_t size = events.size() * sizeof(input_event);
    // One write per frame: libinput reads whole frames.
    return write(fd, events.data(), size) == static_cast<ssize_t>(size);
}

long FakeSeat::unread_events(const FakeDevice& device) const {
    // The device is a terminal: what is written waits in its input queue until read. Asked
    // of the kernel itself: umockdev's preload library, in this process too, answers for
    // the terminals of its devices.
    const std::string terminal = link_target(root_ + device.node);
    if (terminal.empty()) return -1;
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) return -1;
    int bytes = 0;
    const bool known = syscall(SYS_ioctl, fd, FIONREAD, &bytes) == 0;
    syscall(SYS_close, fd);
    return known ? static_cast<long>(bytes) / static_cast<long>(sizeof(input_event)) : -1;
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
