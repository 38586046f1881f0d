#include "core/shell/startup.hpp"

#include <string>
#include <system_error>

#include "core/shell/placement.hpp"
#include "core/stats/stats_command.hpp"

namespace tapburn {

std::string shell_start_failure_message(std::string_view reason) {
    return "Falha ao iniciar o shell da aplicação: " + std::string(reason);
}

std::string startup_stage_failure_message(std::string_view reason) {
    return "Falha na etapa de inicialização da aplicação: " + std::string(reason);
}

std::string listener_thread_failure_message(std::string_view reason) {
    return "Falha ao criar a thread de escuta de eventos: " + std::string(reason);
}

std::string shell_failure_message(const Error& error) {
    if (error.kind == ErrorKind::ShellStart) return shell_start_failure_message(error.message);
    return startup_stage_failure_message(error.message);
}

namespace {
// One write for the whole line, its end included: the listener thread may be writing its
// own line at the same moment, and the stream keeps each call's text together.
void write_line(std::FILE* err, std::string_view message) {
    if (err == nullptr) return;
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}

int end(const Platform& platform, int status) {
    if (platform.end_process) platform.end_process(status);
    return status;
}

int fail_startup(const Platform& platform, std::FILE* err, std::string_view message) {
    write_line(err, message);
    if (platform.report_startup_failure) platform.report_startup_failure(message);
    return end(platform, EXIT_STARTUP_FAILURE);
}
}  // namespace

int run_application(const Platform& platform, const AppContext& context, std::FILE* err) {
    if (platform.prepare_process) platform.prepare_process();

    auto stats = make_shared_stats();
    try {
        start_input_listener(stats, platform.watch_input);
    } catch (const std::system_error& e) {
        return fail_startup(platform, err, listener_thread_failure_message(e.what()));
    }

    std::unique_ptr<Shell> shell = platform.create_shell();
    shell->set_placement_before_show(&place_main_window);
    shell->set_startup_hook(&place_main_window);
    shell->set_screen_change_hook(&keep_main_window_in_view);
    shell->manage(std::move(stats));  // start-up keeps no reference of its own
    shell->set_command_handler(&dispatch_command);

    const Result<int> outcome = shell->run(context);
    if (!outcome) {
        return fail_startup(platform, err, shell_failure_message(outcome.error()));
    }
    return end(platform, *outcome);
}

}  // namespace tapburn
