#pragma once
// sway's IPC socket for the tests of the desktop's pointer settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "linux/handles.hpp"

// sway's IPC socket as far as the source uses it: get_inputs answered with the inputs the
// test sets, subscriptions, and an input event to every subscriber whenever the test
// changes the inputs. Served on this thread's default main context.
class FakeSway {
public:
    explicit FakeSway(std::string path) : path_(std::move(path)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0) {
            ADD_FAILURE() << "cannot listen at " << path_ << ": " << std::strerror(errno);
        }
        watch(listener_, &FakeSway::on_accept);
    }

    ~FakeSway() {
        sources_.clear();  // before the descriptors they watch
        for (const Client& client : clients_) close(client.fd);
        close(listener_);
        unlink(path_.c_str());
    }

    const std::string& path() const { return path_; }

    void set_inputs(std::string json) {
        inputs_ = std::move(json);
        for (const Client& client : clients_) {
            if (client.subscribed) send_message(client.fd, 0x80000000u | 21u, R"({"change":"libinput_config"})");
        }
    }

private:
    struct Client {
        int fd;
        std::string buffer;
        bool subscribed = false;
    };

    void watch(int fd, GUnixFDSourceFunc callback) {
        GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
        g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback)), this,
                              nullptr);
        sources_.push_back(tapburn::platform::attach(source, nullptr));
    }

    static gboolean on_accept(int fd, GIOCondition, gpointer self_pointer) {
        auto* self = static_cast<FakeSway*>(self_pointer);
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            self->clients_.push_back({client, {}, false});
            self->watch(client, &FakeSway::on_client);
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_client(int fd, GIOCondition, gpointer self_pointer) {
        auto* self = static_cast<FakeSway*>(self_pointer);
        const auto client = std::find_if(self->clients_.begin(), self->clients_.end(),
                                         [fd](const Client& c) { return c.fd == fd; });
        char chunk[1024];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return G_SOURCE_REMOVE;  // the program has gone
        client->buffer.append(chunk, static_cast<std::size_t>(n));
        while (client->buffer.size() >= 14) {
            std::uint32_t length = 0, type = 0;
            std::memcpy(&length, client->buffer.data() + 6, 4);
            std::memcpy(&type, client->buffer.data() + 10, 4);
            EXPECT_EQ(client->buffer.substr(0, 6), "i3-ipc");
            if (client->buffer.size() < 14 + length) break;
            const std::string payload = client->buffer.substr(14, length);
            client->buffer.erase(0, 14 + length);
            if (type == 2) {  // SUBSCRIBE
                EXPECT_EQ(payload, R"(["input"])");
                client->subscribed = true;
                self->send_message(fd, 2, R"({"success":true})");
            } else if (type == 100) {  // GET_INPUTS
                self->send_message(fd, 100, self->inputs_);
            } else {
                ADD_FAILURE() << "unexpected message " << type;
            }
        }
        return G_SOURCE_CONTINUE;
    }

    static void send_message(int fd, std::uint32_t type, const std::string& payload) {
        std::string message = "i3-ipc";
        const auto length = static_cast<std::uint32_t>(payload.size());
        message.append(reinterpret_cast<const char*>(&length), 4);
        message.append(reinterpret_cast<const char*>(&type), 4);
        message += payload;
        EXPECT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    }

    std::string path_;
    int listener_ = -1;
    std::vector<tapburn::platform::Source> sources_;
    std::vector<Client> clients_;
    std::string inputs_ = "[]";
};
