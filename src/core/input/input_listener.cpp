#include "core/input/input_listener.hpp"

#include <thread>
#include <utility>

namespace tapburn {

std::string describe_listener_error(const Error& error) {
    std::string text = error.kind == ErrorKind::MouseHook ? "MouseHookError(" : "KeyHookError(";
    text += std::to_string(error.code);
    text += ')';
    return text;
}

std::string listener_error_line(const Error& error) {
    return "Erro ao escutar eventos: " + describe_listener_error(error) + "\n";
}

void run_input_listener(std::shared_ptr<SharedStats> stats, const WatchInput& watch, std::FILE* err) {
    // The callback owns the thread's reference for as long as the hook listens.
    const EventCallback callback = [stats = std::move(stats)](InputEvent event) { apply_event(*stats, event); };
    const Result<void> listened = watch(callback);
    if (!listened && err != nullptr) {
        // A windowed program may have no stderr; a failed write is not reported.
        const std::string line = listener_error_line(listened.error());
        std::fwrite(line.data(), 1, line.size(), err);
        std::fflush(err);
    }
}

void start_input_listener(std::shared_ptr<SharedStats> stats, WatchInput watch) {
    std::thread([stats = std::move(stats), watch = std::move(watch)]() mutable {
        run_input_listener(std::move(stats), watch);
    }).detach();
}

}  // namespace tapburn
