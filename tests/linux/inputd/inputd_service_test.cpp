// tapburn-inputd end to end, without /dev/input and without systemd as process 1: the
// service is started by systemd-socket-activate on a socket of the test's own, as
// tapburn-inputd.socket starts it; umockdev's testbed stands in for the seat's devices
// (fake_seat.hpp) and a fake logind says who is in front of seat0: to the service in the
// records it reads, to the program's own reading on a private bus.
// The test is the program's side: it connects, sends Hello and Settings, and reads the
// batches back.
//
// This process is the testbed: it re-runs itself under umockdev's preload library.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include "core/inputd/inputd_protocol.hpp"
#include "fake_logind.hpp"
#include "fake_seat.hpp"
#include "linux/handles.hpp"
#include "test_support.hpp"

namespace {

using namespace tapburn::inputd;
using namespace tapburn::testing_support;
using tapburn::platform::out;
using tapburn::platform::Owned;

constexpr const char* SERVICE = TAPBURN_INPUTD;
constexpr const char* SMALL_QUEUE_SERVICE = TAPBURN_INPUTD_SMALL_QUEUE;
constexpr const char* PROBE = TAPBURN_LIBINPUT_PROBE;
constexpr auto WAIT = std::chrono::seconds(10);

FakeLogind logind;
std::string work_dir;  // the socket goes there

const std::uint32_t ME = getuid();
constexpr std::uint32_t OTHER = 4242;
constexpr std::uint32_t NOBODY = 65534;

bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump(std::chrono::milliseconds(5));
    }
    return true;
}

// --- The program's side, as far as the test needs it --------------------------------------

int connect_to(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

class TestClient {
public:
    explicit TestClient(const std::string& path) : fd_(connect_to(path)) {}
    ~TestClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::vector<std::uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads what has come; false once the service has closed the connection.
    bool read() {
        std::uint8_t buffer[4096];
        while (open_) {
            const std::size_t room = std::min(sizeof buffer, reader_.room());
            const ssize_t got = ::recv(fd_, buffer, room, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got <= 0) {
                open_ = false;
                break;
            }
            EXPECT_TRUE(reader_.feed({buffer, static_cast<std::size_t>(got)}));
            while (auto frame = reader_.next()) {
                if (!*frame) break;
                auto message = decode_service_message(**frame);
                EXPECT_TRUE(message) << "a message the program would refuse";
                if (!message) continue;
                if (const auto* batch = std::get_if<Batch>(&*message)) {
                    keys += batch->key_presses;
                    clicks += batch->button_presses;
                    positions.insert(positions.end(), batch->positions.begin(), batch->positions.end());
                    ++batches;
                } else if (const auto* refused = std::get_if<Refused>(&*message)) {
                    refusal = refused->reason;
                } else {
                    accepted = true;
                }
            }
        }
        return open_;
    }

    // Waits until `done` or the service closes the connection.
    bool wait_for(const std::function<bool()>& done) {
        return wait_until([&] { return !read() || done(); }) && done();
    }

    bool closed() {
        wait_until([&] { return !read(); });
        return !open_;
    }

    std::uint64_t keys = 0, clicks = 0, batches = 0;
    std::vector<Position> positions;
    bool accepted = false;
    std::optional<RefusalReason> refusal;

private:
    int fd_;
    FrameReader reader_{MAX_SERVICE_BODY};
    bool open_ = true;
};

Settings desktop_settings() {
    Settings settings;
    settings.repeat = {500, 25};
    settings.no_repeat.set(KEY_LEFTSHIFT).set(KEY_LEFTCTRL);
    settings.screen = tapburn::DesktopGeometry{1920, 1080, 1};
    return settings;
}

long rss_kib(pid_t pid) {
    std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// The program's input source in libinput_probe, asked for its record on stdin.
class Probe {
public:
    // With `capture_errors`, what the probe writes to standard error is kept for errors().
    explicit Probe(const std::vector<std::pair<std::string, std::string>>& environment,
                   std::optional<std::string> service, bool capture_errors = false) {
        std::vector<std::string> args{PROBE, "--desktop", "1920", "1080", "1"};
        if (service) {
            args.emplace_back("--service");
            args.push_back(*service);
        }
        Owned<GError> error;
        const bool started = spawn(args,
                                   {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "SWAYSOCK", "XDG_SEAT", "XDG_SESSION_ID"},
                                   environment, &pid_, &in_, &out_, capture_errors ? &err_ : nullptr, out(error));
        EXPECT_TRUE(started) << (error != nullptr ? error->message : "");
    }
    ~Probe() {
        ::close(in_);  // the end of stdin ends the probe
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) pump(std::chrono::milliseconds(5));
        ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    pid_t pid() const { return pid_; }

    // What the probe has written to standard error so far (with capture_errors).
    const std::string& errors() {
        char chunk[1024];
        for (pollfd ready{err_, POLLIN, 0}; err_ >= 0 && ::poll(&ready, 1, 0) > 0;) {
            const ssize_t got = ::read(err_, chunk, sizeof chunk);
            if (got <= 0) break;
            errors_.append(chunk, static_cast<std::size_t>(got));
        }
        return errors_;
    }

    // The answer to `command`, skipping what the probe says on its own.
    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        const std::string prefix = command.substr(0, command.find(' ')) + " ";
        while (true) {
            std::string answer = read_line();
            if (answer.empty() || answer.rfind(prefix, 0) == 0) return answer;
        }
    }

private:
    std::string read_line() {
        const auto deadline = std::chrono::steady_clock::now() + WAIT;
        while (true) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() > deadline) return {};
            pollfd ready{out_, POLLIN, 0};
            pump(std::chrono::milliseconds(1));
            if (::poll(&ready, 1, 5) <= 0) continue;
            char chunk[1024];
            const ssize_t got = ::read(out_, chunk, sizeof chunk);
            if (got <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    GPid pid_ = 0;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_, errors_;
};

// --- The fixture -------------------------------------------------------------------------

class InputdService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(logind.start()); }
    static void TearDownTestSuite() { logind.stop(); }

    void SetUp() override {
        socket_ = work_dir + "/inputd.socket";
        ::unlink(socket_.c_str());
        logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");
    }

    void TearDown() override { stop_service(); }

    // The service, or another build of it given with its arguments; what it writes to its
    // standard error goes to the file `errors` when one is named.
    void start_service(std::vector<std::string> service = {SERVICE}, const std::string& errors = {}) {
        std::vector<std::string> args{"/usr/bin/systemd-socket-activate", "-l", socket_};
        for (const auto& [name, value] : seat_.environment(EVDEV_SHIM)) args.push_back("-E" + name + "=" + value);
        args.insert(args.end(), service.begin(), service.end());
        args = logind.with_records(std::move(args));
        ::unlink(socket_.c_str());  // a service's before this one
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        service_ = ::fork();
        if (service_ == 0) {
            if (!errors.empty()) {
                const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) std::_Exit(126);
            }
            ::execv(argv[0], argv.data());
            std::_Exit(127);
        }
        ASSERT_GT(service_, 0);
        // Any local user may connect, as tapburn-inputd.socket's SocketMode=0666 says.
        struct stat info = {};
        ASSERT_TRUE(wait_until([&] { return ::stat(socket_.c_str(), &info) == 0; })) << "no socket";
        ASSERT_EQ(::chmod(socket_.c_str(), 0666), 0);
    }

    void stop_service() {
        if (service_ <= 0) return;
        ::kill(service_, SIGTERM);
        int status = 0;
        while (::waitpid(service_, &status, WNOHANG) == 0) pump(std::chrono::milliseconds(5));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service ended with status " << status;
        service_ = 0;
    }

    // A client that is served, with the desktop's settings sent.
    std::unique_ptr<TestClient> served_client() {
        auto client = std::make_unique<TestClient>(socket_);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->send(encode(Hello{})));
        EXPECT_TRUE(client->send(encode(desktop_settings())));
        EXPECT_TRUE(client->wait_for([&] { return client->accepted; })) << "not accepted";
        return client;
    }

    bool read_by_service(const FakeDevice& device) { return seat_.read_by(device, service_); }

    void frame(const FakeDevice& device, std::initializer_list<input_event> events,
               std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
        ASSERT_TRUE(seat_.write_frame(device, events, clock_.next(step))) << device.node;
    }
    void key(const FakeDevice& device, std::uint16_t code, std::int32_t value,
             std::chrono::milliseconds step = std::chrono::milliseconds(30)) {
        frame(device, {input_event{{}, EV_KEY, code, value}}, step);
    }

    FakeSeat seat_{FAKE_DEVICES};
    EventClock clock_;
    std::string socket_;
    pid_t service_ = 0;
};

// The same work, read by the program from the devices and through the service, gives the
// same figures: keys with their repeats (the X server's defaults, no compositor here),
// clicks, the pointer's travel and where it ends.
TEST_F(InputdService, TheProgramCountsTheSameThroughTheServiceAsFromTheDevices) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    const FakeDevice mouse = seat_.add("mouse", 21);
    auto environment = seat_.environment(EVDEV_SHIM);
    environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", logind.address);
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", logind.address);
    std::vector<std::string> figures;
    for (const bool through_service : {false, true}) {
        if (through_service) start_service();
        Probe probe{environment, through_service ? std::optional<std::string>{socket_} : std::nullopt};
        const pid_t reader = through_service ? service_ : probe.pid();
        ASSERT_TRUE(wait_until([&] { return seat_.read_by(keyboard, reader) && seat_.read_by(mouse, reader); }));
        for (std::uint16_t code : {KEY_A, KEY_B, KEY_LEFTSHIFT}) {
            key(keyboard, code, 1);
            key(keyboard, code, 0);
        }
        key(keyboard, KEY_A, 1);
        key(keyboard, KEY_A, 0, std::chrono::milliseconds(1000));  // 660 ms, then every 40 ms
        for (std::uint16_t button : {BTN_LEFT, BTN_RIGHT}) {
            frame(mouse, {input_event{{}, EV_KEY, button, 1}});
            frame(mouse, {input_event{{}, EV_KEY, button, 0}});
        }
        for (int i = 0; i < 10; ++i)
            frame(mouse, {input_event{{}, EV_REL, REL_X, 3}, input_event{{}, EV_REL, REL_Y, 4}});
        std::string stats;
        EXPECT_TRUE(wait_until([&] {
            return probe.ask("moves") == "moves 10" && (stats = probe.ask("stats")).rfind("stats 13 2 ", 0) == 0;
        })) << (through_service ? "through the service: " : "from the devices: ")
            << stats;
        figures.push_back(stats);
        if (through_service) stop_service();
    }
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[1], figures[0]);
    std::printf("from the devices:    %s\nthrough the service: %s\n", figures[0].c_str(), figures[1].c_str());
}

// Refused at start because another user is in front, the service restarted (by its
// socket, after a crash or an update), or refusing for a while after its restart: the
// program connects again and counts on into the same figures, and says the line once each
// time counting stops, not once per try.
TEST_F(InputdService, TheProgramConnectsAgainWhenTheServiceComesBackOrLetsItIn) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    auto environment = seat_.environment(EVDEV_SHIM);
    environment.emplace_back("DBUS_SYSTEM_BUS_ADDRESS", logind.address);
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", logind.address);
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c2");
    start_service();
    Probe probe{environment, socket_, true};
    const auto type = [&](std::uint16_t code, const char* expected) {
        ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); })) << "not served again before " << expected;
        key(keyboard, code, 1);
        key(keyboard, code, 0);
        std::string stats;
        EXPECT_TRUE(wait_until([&] { return (stats = probe.ask("stats")).rfind(expected, 0) == 0; }))
            << "expected " << expected << ", got " << stats;
    };
    const auto restart = [&] {
        stop_service();
        start_service();
    };
    const auto lines = [&] {
        const std::string& errors = probe.errors();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = errors.find("KeyHookError(9)", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    // Refused at start: another user is in front when the program starts.
    pump(std::chrono::milliseconds(1000));  // tries at 0, 0.25 and 0.75 s
    EXPECT_FALSE(read_by_service(keyboard));
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");
    type(KEY_A, "stats 1 0 ");  // the next try, at 1.75 s
    EXPECT_EQ(lines(), 1u) << probe.errors();

    restart();
    type(KEY_B, "stats 2 0 ");
    EXPECT_EQ(lines(), 2u) << probe.errors();

    // Started again while another user is in front: refused, tried again after longer and
    // longer waits, served as soon as my session is back in front.
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c2");
    restart();
    pump(std::chrono::milliseconds(2500));  // tries at 0.25, 0.75 and 1.75 s
    EXPECT_FALSE(read_by_service(keyboard));
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");
    type(KEY_C, "stats 3 0 ");  // the next try, at 3.75 s
    EXPECT_EQ(lines(), 3u) << probe.errors();
}

TEST_F(InputdService, WithoutASocketItSaysSoAndEnds) {
    const std::string command = std::string{SERVICE} + " 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
    EXPECT_NE(std::string{line}.find("tapburn-inputd.socket"), std::string::npos) << line;
    EXPECT_EQ(std::fgets(line, sizeof line, output), nullptr) << "a second line: " << line;
    const int status = ::pclose(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST_F(InputdService, CountsKeysRepeatsClicksAndMovesOfTheUserInFront) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    const FakeDevice mouse = seat_.add("mouse", 21);
    start_service();
    EXPECT_FALSE(read_by_service(keyboard)) << "devices open before anyone is served";
    auto client = served_client();
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard) && read_by_service(mouse); }));

    for (std::uint16_t code : {KEY_A, KEY_B, KEY_LEFTSHIFT}) {
        key(keyboard, code, 1);
        key(keyboard, code, 0);
    }
    // A held 1 s at 500 ms and 25/s: the press and 13 repeats, as the X server counts.
    key(keyboard, KEY_A, 1);
    key(keyboard, KEY_A, 0, std::chrono::milliseconds(1000));
    for (std::uint16_t button : {BTN_LEFT, BTN_RIGHT}) {
        frame(mouse, {input_event{{}, EV_KEY, button, 1}});
        frame(mouse, {input_event{{}, EV_KEY, button, 0}});
    }
    for (int i = 0; i < 10; ++i) frame(mouse, {input_event{{}, EV_REL, REL_X, 3}, input_event{{}, EV_REL, REL_Y, 4}});

    EXPECT_TRUE(client->wait_for([&] {
        return client->keys == 3 + 14 && client->clicks == 2 && client->positions.size() == 10;
    })) << "keys "
        << client->keys << " clicks " << client->clicks << " positions " << client->positions.size();
    // From the centre of the screen, by libinput's accelerated motion: always down and right.
    ASSERT_FALSE(client->positions.empty());
    EXPECT_GT(client->positions.front().x, 960.0);
    EXPECT_GT(client->positions.back().y, client->positions.front().y);
}

// A mouse moving 1000 times a second is read a group of events at a time, not one by one:
// every move still arrives, and a key held meanwhile repeats as its events' times say.
TEST_F(InputdService, AThousandHertzMouseLosesNothingWhileAKeyIsHeld) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    const FakeDevice mouse = seat_.add("mouse", 21);
    start_service();
    auto client = served_client();
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard) && read_by_service(mouse); }));

    key(keyboard, KEY_A, 1);
    for (int i = 0; i < 1000; ++i) {
        frame(mouse, {input_event{{}, EV_REL, REL_X, i % 2 == 0 ? 3 : -3}, input_event{{}, EV_REL, REL_Y, 0}},
              std::chrono::milliseconds(1));
        if (i % 50 == 0) pump(std::chrono::milliseconds(0));
    }
    // Held 1001 ms at 500 ms and 25/s: the press and 13 repeats.
    key(keyboard, KEY_A, 0, std::chrono::milliseconds(1));
    EXPECT_TRUE(client->wait_for([&] { return client->keys == 14 && client->positions.size() == 1000; }))
        << "keys " << client->keys << " positions " << client->positions.size();
    pump(std::chrono::milliseconds(300));  // nothing more comes
    EXPECT_EQ(client->keys, 14u);
    EXPECT_EQ(client->positions.size(), 1000u);
}

struct RefusalCase {
    const char* name;
    std::vector<FakeSession> sessions;
    std::string front;
    std::optional<std::uint32_t> as_uid;  // the peer's uid, when not the test's own
    RefusalReason expected;
};

TEST_F(InputdService, PeersThatAreNotTheUserInFrontAreRefused) {
    const RefusalCase cases[] = {
        {"another user in front, mine behind",
         {{"c1", ME}, {"c2", OTHER}},
         "c2",
         std::nullopt,
         RefusalReason::NotInFront},
        {"nobody in front", {{"c1", ME}}, "", std::nullopt, RefusalReason::NotInFront},
        {"no session of mine", {{"c2", OTHER}}, "c2", std::nullopt, RefusalReason::NoSession},
        {"no session at all", {}, "", std::nullopt, RefusalReason::NoSession},
        {"mine in front, remote", {{"c1", ME, "user", true}}, "c1", std::nullopt, RefusalReason::NotLocal},
        {"mine in front, a greeter", {{"c1", ME, "greeter"}}, "c1", std::nullopt, RefusalReason::NotUserSession},
        {"mine in front, logged out", {{"c1", ME, "user", false, true}}, "c1", std::nullopt, RefusalReason::NotInFront},
        {"a process of another uid", {{"c1", ME}}, "c1", NOBODY, RefusalReason::NoSession},
    };
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    start_service();
    for (const RefusalCase& c : cases) {
        logind.set(c.sessions, c.front);
        pump(std::chrono::milliseconds(20));
        std::optional<RefusalReason> refusal;
        bool closed = false;
        if (c.as_uid) {
            // A child of another uid connects and reports what it was told, as its exit status.
            const pid_t child = ::fork();
            if (child == 0) {
                if (::setresgid(*c.as_uid, *c.as_uid, *c.as_uid) != 0 ||
                    ::setresuid(*c.as_uid, *c.as_uid, *c.as_uid) != 0) {
                    std::_Exit(100);
                }
                TestClient client{socket_};
                if (!client.connected()) std::_Exit(101);
                while (client.read()) ::usleep(5000);
                std::_Exit(client.refusal ? static_cast<int>(*client.refusal) : 102);
            }
            int status = 0;
            while (::waitpid(child, &status, WNOHANG) == 0) pump(std::chrono::milliseconds(5));
            ASSERT_TRUE(WIFEXITED(status)) << c.name;
            if (WEXITSTATUS(status) < 100) refusal = static_cast<RefusalReason>(WEXITSTATUS(status));
            closed = true;
        } else {
            TestClient client{socket_};
            ASSERT_TRUE(client.connected()) << c.name;
            client.send(encode(Hello{}));
            closed = client.closed();
            refusal = client.refusal;
            EXPECT_FALSE(client.accepted) << c.name;
        }
        EXPECT_TRUE(closed) << c.name;
        EXPECT_EQ(refusal, c.expected) << c.name;
        EXPECT_FALSE(read_by_service(keyboard)) << c.name << ": devices opened for a refused peer";
    }
}

// Started before logind (its records' folders not made yet), the service refuses every peer
// as logind cannot be asked and says why once, however many connect; once logind runs it
// follows logind's records by itself and serves the user in front.
TEST_F(InputdService, BeforeLogindRunsItRefusesSaysWhyOnceAndServesOnceLogindIsThere) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    logind.set_running(false);
    const std::string errors = work_dir + "/service.err";
    start_service({SERVICE}, errors);
    for (int i = 0; i < 3; ++i) {
        TestClient client{socket_};
        ASSERT_TRUE(client.send(encode(Hello{})));
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(client.refusal, RefusalReason::NoLogind);
        pump(std::chrono::milliseconds(1500));  // the service tries again every 2 s meanwhile
    }
    logind.set_running(true);
    logind.set({{"c1", ME}}, "c1");
    std::unique_ptr<TestClient> client;
    ASSERT_TRUE(wait_until([&] {
        client = std::make_unique<TestClient>(socket_);
        client->send(encode(Hello{}));
        client->wait_for([&] { return client->accepted || client->refusal; });
        return client->accepted;
    })) << "not served once logind is there";
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
    key(keyboard, KEY_A, 1);
    key(keyboard, KEY_A, 0);
    EXPECT_TRUE(client->wait_for([&] { return client->keys == 1; })) << client->keys;

    std::ifstream file{errors};
    std::vector<std::string> why;
    for (std::string line; std::getline(file, line);) {
        if (line.find("quem está em frente") != std::string::npos) why.push_back(line);
    }
    ASSERT_EQ(why.size(), 1u) << "said " << why.size() << " times";
    EXPECT_NE(why[0].find("/run/systemd"), std::string::npos) << why[0];
}

TEST_F(InputdService, SwitchedAwayTheDevicesCloseAndNothingFlowsThenItFlowsAgain) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    start_service();
    auto client = served_client();
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
    key(keyboard, KEY_A, 1);
    key(keyboard, KEY_A, 0);
    ASSERT_TRUE(client->wait_for([&] { return client->keys == 1; }));

    logind.set({{"c1", ME}, {"c2", OTHER}}, "c2");
    EXPECT_TRUE(wait_until([&] { return !read_by_service(keyboard); })) << "devices still open for another user";
    key(keyboard, KEY_B, 1);
    key(keyboard, KEY_B, 0);
    pump(std::chrono::milliseconds(300));
    client->read();
    EXPECT_EQ(client->keys, 1u);
    EXPECT_FALSE(client->refusal);

    logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
    key(keyboard, KEY_C, 1);
    key(keyboard, KEY_C, 0);
    EXPECT_TRUE(client->wait_for([&] { return client->keys == 2; })) << client->keys;
}

// Waits until the client's count of keys stands still for 500 ms (5 s at most: a repeat
// that never stops shows as a count that goes on), and gives it.
std::uint64_t settled_keys(TestClient& client) {
    std::uint64_t keys = client.keys;
    for (int still = 0, looks = 0; still < 5 && looks < 50; keys = client.keys, ++looks) {
        pump(std::chrono::milliseconds(100));
        client.read();
        still = client.keys == keys ? still + 1 : 0;
    }
    return keys;
}

TEST_F(InputdService, DevicesGoneAndBackAroundSleepCountOnce) {
    FakeDevice keyboard = seat_.add("keyboard", 20);
    FakeDevice mouse = seat_.add("mouse", 21);
    start_service();
    auto client = served_client();
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard) && read_by_service(mouse); }));
    const auto tap = [&](const FakeDevice& device, std::uint16_t code) {
        ASSERT_TRUE(wait_until([&] { return read_by_service(device); })) << device.node << " is not read";
        key(device, code, 1);
        key(device, code, 0);
    };
    tap(keyboard, KEY_A);
    tap(mouse, BTN_LEFT);
    ASSERT_TRUE(client->wait_for([&] { return client->keys == 1 && client->clicks == 1; }));

    // Suspended: the USB devices go. Resumed: they come back (under new numbers: this
    // umockdev cannot make a node again once it has removed it).
    for (const FakeDevice& device : {keyboard, mouse}) seat_.remove(device);
    keyboard = seat_.add("keyboard", 30);
    mouse = seat_.add("mouse", 31);
    tap(keyboard, KEY_B);
    tap(mouse, BTN_LEFT);
    EXPECT_TRUE(client->wait_for([&] { return client->keys == 2 && client->clicks == 2; }))
        << client->keys << " keys, " << client->clicks << " clicks";

    // Gone and back while the session is switched away: read again once it is in front.
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c2");
    ASSERT_TRUE(wait_until([&] { return !read_by_service(mouse); }));
    seat_.remove(keyboard);
    keyboard = seat_.add("keyboard", 33);
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");
    tap(keyboard, KEY_C);
    EXPECT_TRUE(client->wait_for([&] { return client->keys == 3; })) << client->keys;
    pump(std::chrono::milliseconds(300));
    client->read();
    EXPECT_EQ(client->keys, 3u) << "a key counted twice";
    EXPECT_EQ(client->clicks, 2u);
    EXPECT_FALSE(client->refusal);
}

TEST_F(InputdService, AccessGivenBackOnlyAfterTheSessionIsActiveAgainIsTriedAgain) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    start_service();
    auto client = served_client();
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c2");
    ASSERT_TRUE(wait_until([&] { return !read_by_service(keyboard); }));
    seat_.set_readable(keyboard, false);
    logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");  // announced before the access is back
    pump(std::chrono::milliseconds(300));
    EXPECT_FALSE(read_by_service(keyboard));
    seat_.set_readable(keyboard, true);
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); })) << "not tried again";
    key(keyboard, KEY_A, 1);
    key(keyboard, KEY_A, 0);
    EXPECT_TRUE(client->wait_for([&] { return client->keys == 1; })) << client->keys;
    EXPECT_FALSE(client->refusal);
}

// A key held down repeats in the service (500 ms, 25/s here); what takes the keyboard away
// - unplugged, or the session switched away - stops the repeat, and the key still down
// when the keyboard is back counts nothing: neither the kernel's repeats nor the release.
TEST_F(InputdService, AKeyHeldWhenTheKeyboardGoesStopsRepeatingAndCountsNothingWhenBack) {
    enum class Away { Unplugged, SwitchedAway };
    for (const Away away : {Away::Unplugged, Away::SwitchedAway}) {
        SCOPED_TRACE(away == Away::Unplugged ? "unplugged" : "switched away");
        FakeDevice keyboard = seat_.add("keyboard", away == Away::Unplugged ? 20 : 22);
        start_service();
        auto client = served_client();
        ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
        key(keyboard, KEY_A, 1);
        ASSERT_TRUE(client->wait_for([&] { return client->keys >= 3; })) << "no repeat: " << client->keys;
        if (away == Away::Unplugged) {
            seat_.remove(keyboard);
        } else {
            logind.set({{"c1", ME}, {"c2", OTHER}}, "c2");  // Ctrl+Alt+F3 with A still down
            ASSERT_TRUE(wait_until([&] { return !read_by_service(keyboard); }));
        }
        const std::uint64_t now = settled_keys(*client);
        if (away == Away::Unplugged) {
            keyboard = seat_.add("keyboard", 21, true, {KEY_A});  // back with A still down (a new node)
        } else {
            logind.set({{"c1", ME}, {"c2", OTHER}}, "c1");
        }
        ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
        for (int i = 0; i < 3; ++i) key(keyboard, KEY_A, 2);
        pump(std::chrono::milliseconds(700));
        key(keyboard, KEY_A, 0);
        EXPECT_EQ(settled_keys(*client), now) << "the key held across counted again";
        key(keyboard, KEY_B, 1);
        key(keyboard, KEY_B, 0);
        EXPECT_TRUE(client->wait_for([&] { return client->keys == now + 1; })) << client->keys << " after " << now;
        EXPECT_FALSE(client->refusal);
        client.reset();
        stop_service();
        seat_.remove(keyboard);
    }
}

TEST_F(InputdService, DevicesPluggedInAndRemovedWhileServingAreFollowed) {
    start_service();
    auto client = served_client();  // an empty seat: no failure, devices may come
    const FakeDevice first = seat_.add("keyboard", 20);
    ASSERT_TRUE(wait_until([&] { return read_by_service(first); })) << "a keyboard plugged in is not read";
    key(first, KEY_A, 1);
    key(first, KEY_A, 0);
    ASSERT_TRUE(client->wait_for([&] { return client->keys == 1; })) << client->keys;
    seat_.remove(first);
    const FakeDevice second = seat_.add("mouse", 22);
    ASSERT_TRUE(wait_until([&] { return read_by_service(second); })) << "reading stopped with the removal";
    frame(second, {input_event{{}, EV_KEY, BTN_LEFT, 1}});
    frame(second, {input_event{{}, EV_KEY, BTN_LEFT, 0}});
    EXPECT_TRUE(client->wait_for([&] { return client->clicks == 1; })) << client->clicks;
    EXPECT_EQ(client->keys, 1u);
    EXPECT_FALSE(client->refusal);
}

TEST_F(InputdService, BadClientsChangeNothingForTheUserServed) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    start_service();
    auto rightful = served_client();
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
    const long rss_before = rss_kib(service_);

    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<RefusalReason> expected;  // nothing: closed without a word, or left by the client
    };
    std::vector<std::uint8_t> oversized = {0xff, 0xff, 0xff, 0x7f, 2, 0, 0, 0};
    std::vector<std::uint8_t> half = encode(desktop_settings());
    half.resize(half.size() / 2);
    std::vector<std::uint8_t> no_hello = encode(desktop_settings());
    std::vector<std::uint8_t> twice = encode(Hello{});
    twice.insert(twice.end(), twice.begin(), twice.end());
    const Bad bads[] = {
        {"garbage", std::vector<std::uint8_t>(64, 0xa5), RefusalReason::BadMessage},
        {"an oversized message", oversized, RefusalReason::BadMessage},
        {"settings before hello", no_hello, RefusalReason::BadMessage},
        {"hello twice", twice, RefusalReason::BadMessage},
        {"another version", encode(Hello{PROTOCOL_VERSION + 1}), RefusalReason::VersionMismatch},
        {"a service's message", encode(Accepted{}), RefusalReason::BadMessage},
    };
    for (const Bad& bad : bads) {
        TestClient client{socket_};
        ASSERT_TRUE(client.send(bad.bytes)) << bad.name;
        EXPECT_TRUE(client.closed()) << bad.name;
        EXPECT_EQ(client.refusal, bad.expected) << bad.name;
    }
    {
        // Half a message, then gone.
        TestClient client{socket_};
        ASSERT_TRUE(client.send(encode(Hello{})));
        ASSERT_TRUE(client.send(half));
        pump(std::chrono::milliseconds(20));
    }

    // A served client that never reads while typing goes on, and 1000 connections at once.
    TestClient never_reads{socket_};
    never_reads.send(encode(Hello{}));
    // Connected from a thread: the service asks the fake logind, served here, about each.
    std::vector<std::unique_ptr<TestClient>> crowd;
    std::atomic<bool> all_connected = false;
    std::thread connecting{[&] {
        for (int i = 0; i < 1000; ++i) crowd.push_back(std::make_unique<TestClient>(socket_));
        all_connected = true;
    }};
    const bool in_time = wait_until([&] { return all_connected.load(); });
    connecting.join();
    ASSERT_TRUE(in_time) << "1000 connections took too long";
    std::size_t connected = 0;
    for (const auto& c : crowd) connected += c->connected() ? 1 : 0;
    for (int i = 0; i < 300; ++i) {
        key(keyboard, KEY_A, 1, std::chrono::milliseconds(1));
        key(keyboard, KEY_A, 0, std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(rightful->wait_for([&] { return rightful->keys == 300; })) << rightful->keys;
    std::size_t busy = 0;
    for (const auto& c : crowd) {
        c->closed();
        busy += c->refusal == RefusalReason::Busy ? 1 : 0;
    }
    crowd.clear();
    const long rss_after = rss_kib(service_);
    std::printf("bad clients: %zu of 1000 connected, %zu told busy; service RSS %ld KiB before, %ld KiB after\n",
                connected, busy, rss_before, rss_after);
    EXPECT_GT(busy, 900u);  // 16 served at most, the first ones
    EXPECT_LT(rss_after - rss_before, 8 * 1024) << "memory grew with the bad clients";

    // The rightful client is still served.
    key(keyboard, KEY_B, 1);
    key(keyboard, KEY_B, 0);
    EXPECT_TRUE(rightful->wait_for([&] { return rightful->keys == 301; })) << rightful->keys;
}

// A served client that never reads fills its queue, and is disconnected when the queue
// reaches its limit (256 bytes here, behind the kernel's smallest send buffer; 1 MiB in
// the service as installed); the client that reads goes on, every key counted.
TEST_F(InputdService, AClientThatNeverReadsIsDroppedAtItsQueueLimitWhileTheRightfulOneGoesOn) {
    const FakeDevice keyboard = seat_.add("keyboard", 20);
    start_service({SMALL_QUEUE_SERVICE, "256"});
    auto rightful = served_client();
    auto never_reads = served_client();  // reads its acceptance, then never again
    ASSERT_TRUE(wait_until([&] { return read_by_service(keyboard); }));
    constexpr int PRESSES = 40;
    for (int i = 0; i < PRESSES; ++i) {
        key(keyboard, KEY_A, 1);
        key(keyboard, KEY_A, 0);
        // A batch of its own for each press: 40 batches fill what the kernel and the
        // queue hold for the client that does not read.
        pump(std::chrono::milliseconds(110));
        rightful->read();
    }
    EXPECT_TRUE(rightful->wait_for([&] { return rightful->keys == PRESSES; })) << rightful->keys;
    EXPECT_TRUE(never_reads->closed()) << "still connected after " << PRESSES << " batches it never read";
    EXPECT_LT(never_reads->keys, static_cast<std::uint64_t>(PRESSES)) << "every batch reached it";
    EXPECT_FALSE(rightful->refusal);
    // Still served after the drop.
    key(keyboard, KEY_B, 1);
    key(keyboard, KEY_B, 0);
    EXPECT_TRUE(rightful->wait_for([&] { return rightful->keys == PRESSES + 1; })) << rightful->keys;
    std::printf("a client that never reads: dropped after %llu of %d batches reached it\n",
                static_cast<unsigned long long>(never_reads->batches), PRESSES);
}

}  // namespace

int main(int argc, char** argv) {
    FakeSeat::run_under_preload(argv);
    char folder[] = "/tmp/tapburn-inputd-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    ::chmod(folder, 0755);  // another uid reaches the socket inside
    work_dir = folder;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::unlink((work_dir + "/inputd.socket").c_str());
    ::rmdir(folder);
    return result;
}
