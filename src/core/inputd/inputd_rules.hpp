#pragma once
// The decisions of tapburn-inputd, the counting service of Wayland sessions, apart from
// its sockets and devices: who is served, which pointer settings a device takes, and
// what goes out in each batch and when. Pure: logind's answers, device events and the
// clock come in as values.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/inputd/inputd_protocol.hpp"
#include "core/input/key_repeat.hpp"
#include "core/input/libinput_mapping.hpp"
#include "core/input/pointer_settings.hpp"

namespace tapburn::inputd {

// --- Who is served ---

// What logind says of the session in front of the seat (its ActiveSession).
struct FrontSession {
    std::uint32_t uid = 0;      // its User
    std::string session_class;  // "user", "greeter", "lock-screen", "background", ...
    bool remote = false;        // its Remote
    bool active = false;        // its Active
};

// What logind says of the seat and the peer: the session in front, if any, and whether
// the peer's user has any session on the seat at all.
struct SeatFacts {
    std::optional<FrontSession> front;
    bool peer_has_session = false;
};

// A peer (its uid from SO_PEERCRED) is served while the session in front of the seat is
// its own: active, local and of the user class. Nothing, or why not. The same question
// decides, while a peer is served, whether its input flows.
std::optional<RefusalReason> refusal_for(std::uint32_t peer_uid, const SeatFacts& seat);

// The line the program writes for a refusal, after "tapburn-inputd: ".
std::string_view describe_refusal(RefusalReason reason) noexcept;

// --- Pointer settings ---

// A device as libinput describes it.
struct PointerDeviceId {
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::string_view name;
    bool touchpad = false;  // can tap
};

// The settings a device takes from the program's rules: the first rule naming the device
// (vendor, product and name, or sway's identifier of it), else the first rule for its kind (touchpads, other
// pointers), else none (libinput's defaults).
PointerSettings settings_for(const std::vector<PointerRule>& rules, const PointerDeviceId& device);

// KDE's per-device settings in a kcminputrc, as rules: one Device rule for each group
// [Libinput][VENDOR][PRODUCT][NAME] whose ids are decimal numbers as KWin writes them.
std::vector<PointerRule> kde_rules(const KConfigText& config);

// --- Batches ---

// Batches go out on a fixed clock: at the ticks every 100 ms of the monotonic clock.
// The tick a batch goes out at depends on nothing but when the first of its events came
// (never on which key it was), and every press inside a batch has the same time, the
// batch's.
inline constexpr std::uint64_t BATCH_PERIOD_US = 100'000;

// The tick after `time_us`: when a batch holding an event of that time goes out.
constexpr std::uint64_t next_tick_us(std::uint64_t time_us) noexcept {
    return (time_us / BATCH_PERIOD_US + 1) * BATCH_PERIOD_US;
}

// A repeat is counted once its instant lies this far behind the clock with no release
// read: a release stamped before the instant but read a little later (a busy machine)
// still prevents it, as the event times say it should.
inline constexpr std::uint64_t REPEAT_READ_ALLOWANCE_US = 100'000;

// What the service collects between two ticks, from the device events it reads: key
// presses with the repeats the compositor's settings make (KeyRepeater), button presses,
// and the positions the motion moves the pointer to (PointerTracker). A key's code is
// used for its repeat and forgotten: the batch holds counts only.
class BatchCollector {
public:
    // The settings keys pressed from now on repeat with, and the screen (see
    // PointerTracker::set_desktop).
    void set_keyboard(RepeatSettings repeat, const std::bitset<KEY_CODES>& no_repeat) noexcept;
    void set_screen(const DesktopGeometry& screen) noexcept { pointer_.set_desktop(screen); }

    // A key went down or up at `time_us` (libinput's clock, the monotonic clock). Codes
    // past the keymap's do not repeat.
    void key(std::uint32_t code, bool pressed, std::uint64_t time_us) noexcept;
    // Any other device event at `time_us` (buttons, motion; keys go through key()). A
    // batch holds MAX_POSITIONS at most: beyond them each position takes the last one's
    // place, so that the pointer still ends where it went.
    void event(const DeviceEvent& event, std::uint64_t time_us) noexcept;
    // The devices went away (session left, device removed with a key held): the key held
    // repeats no more.
    void stop_repeat() noexcept { repeater_.stop(); }

    // When the service must wake next: the tick after the first event not sent yet, or
    // the tick after the next repeat's instant has settled; nothing while idle.
    std::optional<std::uint64_t> wake_at_us() const noexcept;

    // At `now_us`: counts the repeats settled by then and, if anything was collected,
    // hands the batch over and starts a new one.
    std::optional<Batch> take(std::uint64_t now_us);

private:
    void pending(std::uint64_t time_us) noexcept;

    KeyRepeater repeater_;
    std::bitset<KEY_CODES> no_repeat_;
    PointerTracker pointer_;
    Batch batch_;
    std::optional<std::uint64_t> first_us_;  // of the first event in batch_
};

}  // namespace tapburn::inputd
