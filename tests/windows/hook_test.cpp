// The real low-level hooks under SendInput: every notification becomes the event the
// core's mapping predicts, the record ends up exactly as apply_event predicts, and every
// notification is passed on to the hook installed before tapburn's. A listener held up
// past the system's hook timeout gets its hooks back, says so once, and counts on.
#include "core/input/hook_watch.hpp"
#include "core/input/input_mapping.hpp"
#include "core/shell/platform.hpp"
#include "core/stats/stats.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "windows/input_hooks.hpp"

namespace tapburn {
namespace {

using namespace std::chrono_literals;

struct Notification {
    std::uint32_t message;
    std::int32_t x;
    std::int32_t y;
    friend bool operator==(const Notification&, const Notification&) = default;
};

std::ostream& operator<<(std::ostream& out, const Notification& n) {
    return out << std::hex << "0x" << n.message << std::dec << "@(" << n.x << "," << n.y << ")";
}

// The hook installed before tapburn's: the system calls it after tapburn's, so it sees
// a notification only if tapburn passed it on.
struct Witness {
    std::mutex mutex;
    std::vector<Notification> seen;
    std::atomic<DWORD> thread_id{0};
    std::atomic<bool> ready{false};
};
Witness witness;

LRESULT CALLBACK witness_keyboard(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const std::lock_guard lock(witness.mutex);
        witness.seen.push_back({static_cast<std::uint32_t>(wparam), 0, 0});
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK witness_mouse(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        const std::lock_guard lock(witness.mutex);
        witness.seen.push_back({static_cast<std::uint32_t>(wparam), info->pt.x, info->pt.y});
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void run_witness() {
    witness.thread_id = GetCurrentThreadId();
    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, witness_keyboard, GetModuleHandleW(nullptr), 0);
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, witness_mouse, GetModuleHandleW(nullptr), 0);
    witness.ready = keyboard != nullptr && mouse != nullptr;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    UnhookWindowsHookEx(mouse);
    UnhookWindowsHookEx(keyboard);
}

INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

INPUT mouse(DWORD flags, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    return input;
}

// An absolute move lands on (x, y) exactly only with the normalised value rounded up.
INPUT move_to(LONG x, LONG y) {
    const LONG w = GetSystemMetrics(SM_CXSCREEN);
    const LONG h = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    input.mi.dx = static_cast<LONG>((static_cast<LONGLONG>(x) * 65536 + w - 1) / w);
    input.mi.dy = static_cast<LONG>((static_cast<LONGLONG>(y) * 65536 + h - 1) / h);
    return input;
}

template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(LowLevelHooks, EveryNotificationIsCountedAsTheCorePredictsAndPassedOn) {
    std::thread witness_thread(run_witness);
    ASSERT_TRUE(wait_for([] { return witness.thread_id != 0; }));
    ASSERT_TRUE(wait_for([] { return witness.ready.load(); }) || witness.ready) << "witness hooks refused";

    // tapburn's listener: the real watch_input on a thread of its own.
    SharedStats shared;
    std::mutex events_mutex;
    std::vector<InputEvent> events;
    const EventCallback callback = [&](InputEvent event) {
        {
            const std::lock_guard lock(events_mutex);
            events.push_back(event);
        }
        apply_event(shared, event);
    };
    std::atomic<DWORD> listener_id{0};
    Result<void> listener_result = std::unexpected(key_hook_error(0));
    std::thread listener([&] {
        listener_id = GetCurrentThreadId();
        listener_result = platform::watch_input(callback);
    });

    // The listener is hooked in once a move reaches its callback.
    INPUT warm_up = move_to(0, 0);
    ASSERT_TRUE(wait_for([&] {
        SendInput(1, &warm_up, sizeof(INPUT));
        std::this_thread::sleep_for(20ms);
        const std::lock_guard lock(events_mutex);
        return !events.empty();
    })) << "the listener's hooks never saw input";
    std::this_thread::sleep_for(200ms);
    {
        const std::scoped_lock lock(events_mutex, witness.mutex, shared.mutex);
        events.clear();
        witness.seen.clear();
        shared.stats = Stats{};
    }

    // clang-format off
    const std::vector<INPUT> inputs = {
        move_to(0, 0),
        key('A', false), key('A', true),
        key(VK_MENU, false), key('B', false), key('B', true), key(VK_MENU, true),  // Alt+B
        mouse(MOUSEEVENTF_LEFTDOWN), mouse(MOUSEEVENTF_LEFTUP),
        mouse(MOUSEEVENTF_RIGHTDOWN), mouse(MOUSEEVENTF_RIGHTUP),
        mouse(MOUSEEVENTF_MIDDLEDOWN), mouse(MOUSEEVENTF_MIDDLEUP),
        mouse(MOUSEEVENTF_XDOWN, XBUTTON1), mouse(MOUSEEVENTF_XUP, XBUTTON1),
        mouse(MOUSEEVENTF_XDOWN, XBUTTON2), mouse(MOUSEEVENTF_XUP, XBUTTON2),
        mouse(MOUSEEVENTF_WHEEL, WHEEL_DELTA), mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-WHEEL_DELTA)),
        move_to(3, 4), move_to(0, 0),
    };
    // What the system reports for them: key-downs with Alt held are WM_SYSKEYDOWN.
    const std::vector<Notification> expected = {
        {0x0200, 0, 0},
        {0x0100, 0, 0}, {0x0101, 0, 0},
        {0x0104, 0, 0}, {0x0104, 0, 0}, {0x0105, 0, 0}, {0x0101, 0, 0},
        {0x0201, 0, 0}, {0x0202, 0, 0}, {0x0204, 0, 0}, {0x0205, 0, 0}, {0x0207, 0, 0}, {0x0208, 0, 0},
        {0x020B, 0, 0}, {0x020C, 0, 0}, {0x020B, 0, 0}, {0x020C, 0, 0},
        {0x020A, 0, 0}, {0x020A, 0, 0},
        {0x0200, 3, 4}, {0x0200, 0, 0},
    };
    // clang-format on
    for (const INPUT& input : inputs) ASSERT_EQ(SendInput(1, const_cast<INPUT*>(&input), sizeof(INPUT)), 1u);

    const bool all_passed_on = wait_for([&] {
        const std::lock_guard lock(witness.mutex);
        return witness.seen.size() >= expected.size();
    });
    std::this_thread::sleep_for(100ms);  // nothing more may arrive

    std::vector<Notification> seen;
    std::vector<InputEvent> delivered;
    {
        const std::scoped_lock lock(events_mutex, witness.mutex);
        seen = witness.seen;
        delivered = events;
    }
    // Keyboard notifications carry no position: compare what the program uses.
    for (Notification& n : seen) {
        if (n.message < 0x0200) n.x = n.y = 0;
    }
    EXPECT_TRUE(all_passed_on);
    EXPECT_EQ(seen, expected) << "what the hook installed before tapburn's received";

    // Each notification became exactly the core's event for it, in order.
    std::vector<InputEvent> predicted_events;
    Stats predicted;
    for (const Notification& n : expected) {
        if (const auto event = map_win32_hook(HC_ACTION, n.message, n.x, n.y)) {
            predicted_events.push_back(*event);
            apply_event_unlocked(predicted, *event);
        }
    }
    EXPECT_EQ(delivered, predicted_events);

    const StatsSnapshot snapshot = take_snapshot(shared);
    EXPECT_EQ(snapshot.key_count, predicted.key_count);
    EXPECT_EQ(snapshot.click_count, predicted.click_count);
    EXPECT_EQ(snapshot.mouse_pixels, predicted.mouse_pixels);
    EXPECT_EQ(snapshot.mouse_meters, predicted.mouse_meters());
    // The same figures, spelt out: A, Alt and Alt+B; five buttons; 5 px out and 5 back.
    EXPECT_EQ(snapshot.key_count, 3u);
    EXPECT_EQ(snapshot.click_count, 5u);
    EXPECT_EQ(snapshot.mouse_pixels, 10.0);
    EXPECT_EQ(snapshot.mouse_meters, 10.0 / PIXELS_PER_METER);

    // Ending the wait ends watch_input without an error.
    PostThreadMessageW(listener_id, WM_QUIT, 0, 0);
    listener.join();
    EXPECT_TRUE(listener_result.has_value());
    PostThreadMessageW(witness.thread_id, WM_QUIT, 0, 0);
    witness_thread.join();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The listener's thread is held inside its hook procedure until the system has given up
// on the call: under Wine, SendInput waits for the hook up to 2 s and then goes on without
// it (the hook stays installed, the input is lost); on Windows the system waits at most
// LowLevelHooksTimeout (1 s since Windows 10 1709) and then drops the hook. Either way
// the input sent meanwhile never reaches the hooks, the watch notices, the hooks go in
// again, one line says so, and the figures go on from where they were.
TEST(LowLevelHooks, AListenerHeldPastTheTimeoutGetsItsHooksBackAndCountsOn) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "tbn", 0, path), 0u);
    std::FILE* notices = std::fopen(path, "wb");
    ASSERT_NE(notices, nullptr);

    SharedStats shared;
    std::atomic<int> events{0};
    enum Hold : int { Off, Armed, Holding, Released };
    std::atomic<int> hold{Off};
    const EventCallback callback = [&](InputEvent event) {
        apply_event(shared, event);
        ++events;
        int armed = Armed;
        if (event.kind == InputKind::KeyPressed && hold.compare_exchange_strong(armed, Holding)) {
            while (hold.load() != Released) Sleep(5);
        }
    };
    std::atomic<DWORD> listener_id{0};
    Result<void> listener_result = std::unexpected(key_hook_error(0));
    std::thread listener([&] {
        listener_id = GetCurrentThreadId();
        listener_result = platform::watch_hooks(callback, notices);
    });
    const auto send = [](std::vector<INPUT> inputs) {
        for (INPUT& input : inputs) SendInput(1, &input, sizeof(INPUT));
    };

    INPUT warm_up = move_to(0, 0);
    ASSERT_TRUE(wait_for([&] {
        SendInput(1, &warm_up, sizeof(INPUT));
        std::this_thread::sleep_for(20ms);
        return events.load() > 0;
    })) << "the listener's hooks never saw input";
    send({key('A', false), key('A', true)});
    ASSERT_TRUE(wait_for([&] { return take_snapshot(shared).key_count == 1; }));

    // The next key press holds the listener; its release and a move go unseen.
    hold = Armed;
    const auto held_from = std::chrono::steady_clock::now();
    send({key('B', false)});
    ASSERT_TRUE(wait_for([&] { return hold.load() == Holding; })) << "the held key never reached the hook";
    send({key('B', true), move_to(30, 40)});
    std::this_thread::sleep_until(held_from + 1500ms);  // past Windows' longest hook timeout too
    hold = Released;

    ASSERT_TRUE(wait_for([&] { return !read_file(path).empty(); }, 30s))
        << "no line within 30 s after the listener was released";
    const StatsSnapshot restored = take_snapshot(shared);
    EXPECT_EQ(restored.key_count, 2u) << "A and the held B, as before the hold";

    // Counting goes on from those figures: three keys, and 5 px from the last point the
    // hooks saw, (0, 0), to (3, 4).
    send({key('C', false), key('C', true), key('D', false), key('D', true), key('E', false), key('E', true),
          move_to(3, 4)});
    EXPECT_TRUE(wait_for([&] {
        const StatsSnapshot now = take_snapshot(shared);
        return now.key_count == restored.key_count + 3 && now.mouse_pixels == restored.mouse_pixels + 5.0;
    })) << "key_count "
        << take_snapshot(shared).key_count << ", mouse_pixels " << take_snapshot(shared).mouse_pixels;

    // Working hooks and an idle user for two looks more: nothing more is said.
    std::this_thread::sleep_for(2 * HookWatch::CHECK_INTERVAL + 1s);
    EXPECT_EQ(read_file(path), "Eventos de entrada deixaram de chegar; ganchos reinstalados, contagem retomada\n");

    PostThreadMessageW(listener_id, WM_QUIT, 0, 0);
    listener.join();
    EXPECT_TRUE(listener_result.has_value());
    std::fclose(notices);
    DeleteFileA(path);
}

}  // namespace
}  // namespace tapburn
