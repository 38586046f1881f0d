#pragma once
// Fake evdev devices in a umockdev testbed, for programs that read input devices
// through libinput's udev backend: devices from the hand-written descriptions under
// devices/, added, made unreadable, fed with events and removed.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <linux/input.h>
#include <sys/time.h>
#include <sys/types.h>

#include "linux/handles.hpp"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace tapburn::testing_support {

// This build's evdev_shim.c, for environment(), and its device descriptions (devices/).
inline constexpr const char* EVDEV_SHIM = TAPBURN_EVDEV_SHIM;
inline constexpr const char* FAKE_DEVICES = TAPBURN_FAKE_DEVICES;

// Time stamps for the events written to fake devices: every event is stamped a fixed
// step after the one before, whatever the time it is written at, and never ahead of
// the real clock (it waits instead). libinput's pointer acceleration then sees a steady
// speed, whatever the load of the machine.
class EventClock {
public:
    timeval next(std::chrono::milliseconds step);

private:
    std::chrono::nanoseconds stamp_{0};
};

struct FakeDevice {
    std::string syspath;  // of the event node, /sys/devices/virtual/input/inputN/eventN
    std::string node;     // /dev/input/eventN
};

class FakeSeat {
public:
    explicit FakeSeat(std::string devices_dir);
    FakeSeat(const FakeSeat&) = delete;
    FakeSeat& operator=(const FakeSeat&) = delete;

    // Adds devices/KIND.umockdev as /dev/input/eventNUMBER; announces it at once. An
    // unreadable node has no read permission, which evdev_shim.c turns into EACCES.
    // `held`: key codes the device reports down when it is opened (EVIOCGKEY), as a
    // keyboard plugged in with a key pressed does.
    // Throws std::runtime_error when umockdev refuses the description.
    FakeDevice add(const std::string& kind, int number, bool readable = true,
                   const std::vector<std::uint16_t>& held = {});
    void remove(const FakeDevice& device);
    // Gives or takes away read access to the node, as logind does when the session in
    // front changes; descriptors already open stay open, as the kernel keeps them.
    void set_readable(const FakeDevice& device, bool readable);

    // Whether process `pid` reads the device: holds its node open and waits for it in an
    // epoll set, as libinput does once it has taken the device on. (libinput drops what
    // is already queued when it opens a device: only later events are read.)
    bool read_by(const FakeDevice& device, pid_t pid) const;

    // Writes one frame, closed by SYN_REPORT, every event stamped with `stamp`
    // (CLOCK_MONOTONIC, as libinput asks of evdev). Returns whether all of it was written.
    bool write_frame(const FakeDevice& device, std::vector<input_event> events, timeval stamp);

    // How many events written to the device wait to be read: what the kernel would hold
    // in the device's queue, which overflows (SYN_DROPPED) once full. -1 if unknown.
    long unread_events(const FakeDevice& device) const;

    // What a program needs in its environment to see these devices: the shim ahead of
    // umockdev's preload library, and the testbed.
    std::vector<std::pair<std::string, std::string>> environment(const std::string& shim) const;

    // Re-runs this program under umockdev's preload library unless it already is: the
    // uevents of devices added or removed later are sent through it.
    static void run_under_preload(char** argv);

private:
    std::string devices_dir_;
    platform::Ref<UMockdevTestbed> testbed_;
    std::string root_;  // the testbed's folder, UMOCKDEV_DIR
};

}  // namespace tapburn::testing_support
