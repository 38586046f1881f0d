// sway's pointer settings: each input's libinput settings from sway's IPC (get_inputs),
// asked again whenever sway announces an input event (a device added, removed or
// configured).

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <glib-unix.h>
#include <json-glib/json-glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "linux/wayland/desktop_pointer_settings.hpp"
#include "linux/handles.hpp"
#include "linux/process.hpp"

namespace tapburn::platform {

namespace {

// sway's IPC: every message is "i3-ipc", the payload's length and the message's type
// (both 32-bit, in the machine's byte order), then the payload (JSON).
constexpr std::string_view SWAY_MAGIC = "i3-ipc";
constexpr std::size_t SWAY_HEADER = SWAY_MAGIC.size() + 8;
constexpr std::uint32_t SWAY_SUBSCRIBE = 2;
constexpr std::uint32_t SWAY_GET_INPUTS = 100;
constexpr std::uint32_t SWAY_INPUT_EVENT = 0x80000000u | 21u;
constexpr std::uint32_t SWAY_LARGEST_MESSAGE = 16u << 20;  // far beyond any input list

// The settings of each input in a get_inputs reply, by identifier.
std::map<std::string, PointerSettings> sway_inputs(std::string_view json) {
    std::map<std::string, PointerSettings> inputs;
    const Ref<JsonParser> parser{json_parser_new()};
    if (json_parser_load_from_data(parser.get(), json.data(), static_cast<gssize>(json.size()), nullptr)) {
        JsonNode* root = json_parser_get_root(parser.get());
        if (root != nullptr && JSON_NODE_HOLDS_ARRAY(root)) {
            JsonArray* array = json_node_get_array(root);
            for (guint i = 0; i < json_array_get_length(array); ++i) {
                JsonNode* node = json_array_get_element(array, i);
                if (!JSON_NODE_HOLDS_OBJECT(node)) continue;
                JsonObject* input = json_node_get_object(node);
                const char* identifier = json_object_get_string_member_with_default(input, "identifier", nullptr);
                JsonNode* libinput = json_object_get_member(input, "libinput");
                if (identifier == nullptr || libinput == nullptr || !JSON_NODE_HOLDS_OBJECT(libinput)) continue;
                JsonObject* config = json_node_get_object(libinput);
                const auto text = [config](const char* name) -> std::optional<std::string_view> {
                    const char* value = json_object_get_string_member_with_default(config, name, nullptr);
                    if (value == nullptr) return std::nullopt;
                    return std::string_view{value};
                };
                std::optional<double> speed;
                JsonNode* speed_node = json_object_get_member(config, "accel_speed");
                if (speed_node != nullptr && JSON_NODE_HOLDS_VALUE(speed_node) &&
                    (json_node_get_value_type(speed_node) == G_TYPE_DOUBLE ||
                     json_node_get_value_type(speed_node) == G_TYPE_INT64)) {
                    speed = json_node_get_double(speed_node);
                }
                inputs[identifier] = sway_pointer_settings(text("tap"), speed, text("accel_profile"));
            }
        }
    }
    return inputs;
}

class SwaySettings final : public DesktopPointerSettings {
public:
    explicit SwaySettings(std::function<void()> changed) : changed_(std::move(changed)) { connect_to_sway(); }
    ~SwaySettings() override { disconnect(); }

    PointerSettings for_device(const PointerDevice& device) const override {
        const auto found = inputs_.find(sway_identifier(device.vendor, device.product, device.name));
        return found != inputs_.end() ? found->second : PointerSettings{};
    }

    std::vector<inputd::PointerRule> rules() const override {
        std::vector<inputd::PointerRule> rules;
        for (const auto& [identifier, settings] : inputs_) {
            if (rules.size() == inputd::MAX_RULES) break;
            rules.push_back({inputd::RuleTarget::SwayInput, 0, 0, identifier, settings});
        }
        return rules;
    }

    std::string describe() const override {
        std::string text = "sway";
        if (fd_ < 0 && inputs_.empty()) text += " not reached";
        for (const auto& [identifier, settings] : inputs_)
            text += ", " + identifier + " " + describe_settings(settings);
        return text;
    }

private:
    void connect_to_sway() {
        const auto path = environment("SWAYSOCK");
        if (!path || path->empty()) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path->size() >= sizeof address.sun_path) return;
        path->copy(address.sun_path, path->size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            !send_message(SWAY_SUBSCRIBE, R"(["input"])") || !send_message(SWAY_GET_INPUTS, "")) {
            disconnect();
            return;
        }
        // The answers are read as they come, like everything else on this thread.
        GSource* source = g_unix_fd_source_new(fd_, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP));
        GUnixFDSourceFunc readable = &SwaySettings::on_readable;
        g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(readable)), this,
                              nullptr);
        source_ = attach(source, g_main_context_get_thread_default());
    }

    bool send_message(std::uint32_t type, std::string_view payload) {
        std::string message{SWAY_MAGIC};
        const auto length = static_cast<std::uint32_t>(payload.size());
        message.append(reinterpret_cast<const char*>(&length), sizeof length);
        message.append(reinterpret_cast<const char*>(&type), sizeof type);
        message.append(payload);
        for (std::size_t sent = 0; sent < message.size();) {
            const ssize_t n = send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    static gboolean on_readable(int fd, GIOCondition, gpointer data) {
        auto* self = static_cast<SwaySettings*>(data);
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // Nothing more is read when sway has gone (its session is ending) or speaks another
        // protocol: the last settings stay.
        const auto stop = [self] {
            self->source_.reset();  // ends with this call
            close(self->fd_);
            self->fd_ = -1;
            self->buffer_.clear();
            return G_SOURCE_REMOVE;
        };
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
        if (n <= 0) return stop();
        self->buffer_.append(chunk, static_cast<std::size_t>(n));
        while (self->buffer_.size() >= SWAY_HEADER) {
            std::uint32_t length = 0;
            std::uint32_t type = 0;
            std::memcpy(&length, self->buffer_.data() + SWAY_MAGIC.size(), sizeof length);
            std::memcpy(&type, self->buffer_.data() + SWAY_MAGIC.size() + 4, sizeof type);
            if (self->buffer_.compare(0, SWAY_MAGIC.size(), SWAY_MAGIC) != 0 || length > SWAY_LARGEST_MESSAGE) {
                return stop();
            }
            if (self->buffer_.size() < SWAY_HEADER + length) break;
            const std::string payload = self->buffer_.substr(SWAY_HEADER, length);
            self->buffer_.erase(0, SWAY_HEADER + length);
            self->message(type, payload);
        }
        return G_SOURCE_CONTINUE;
    }

    void message(std::uint32_t type, std::string_view payload) {
        if (type == SWAY_GET_INPUTS) {
            inputs_ = sway_inputs(payload);
            if (changed_) changed_();
        } else if (type == SWAY_INPUT_EVENT) {
            send_message(SWAY_GET_INPUTS, "");  // the whole list again: simpler than patching it
        }
    }

    void disconnect() {
        source_.reset();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    std::function<void()> changed_;
    int fd_ = -1;
    Source source_;
    std::string buffer_;                             // what was read of the next message
    std::map<std::string, PointerSettings> inputs_;  // by sway's identifier
};

}  // namespace

std::unique_ptr<DesktopPointerSettings> sway_desktop_settings(std::function<void()> changed) {
    return std::make_unique<SwaySettings>(std::move(changed));
}

}  // namespace tapburn::platform
