// KDE Plasma's pointer settings: KWin's per-device groups in the user's kcminputrc
// ([Libinput][VENDOR][PRODUCT][NAME]), read again whenever the file is saved.

#include <optional>
#include <string>

#include <gio/gio.h>

#include "core/inputd/inputd_rules.hpp"
#include "linux/wayland/desktop_pointer_settings.hpp"
#include "linux/handles.hpp"

namespace tapburn::platform {

namespace {

class KdeSettings final : public DesktopPointerSettings {
public:
    explicit KdeSettings(std::function<void()> changed)
        : changed_(std::move(changed)), path_(std::string(g_get_user_config_dir()) + "/kcminputrc") {
        const Ref<GFile> file{g_file_new_for_path(path_.c_str())};
        // KConfig saves by writing a new file and renaming it over the old one: a monitor of
        // the name sees that, as well as the file's first creation.
        monitor_.reset(g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
        if (monitor_) g_signal_connect(monitor_.get(), "changed", G_CALLBACK(on_file_changed), this);
        read();
    }

    // Disconnected and cancelled first: nothing of ours is called, and the file is no
    // longer watched, whoever else may still hold a reference to the monitor.
    ~KdeSettings() override {
        if (!monitor_) return;
        g_signal_handlers_disconnect_by_data(monitor_.get(), this);
        g_file_monitor_cancel(monitor_.get());
    }

    PointerSettings for_device(const PointerDevice& device) const override {
        if (!file_) return {};
        const auto group = kde_device_group(device.vendor, device.product, device.name);
        return kde_pointer_settings([&](std::string_view key) { return file_->value(group, key); });
    }

    std::vector<inputd::PointerRule> rules() const override {
        return file_ ? inputd::kde_rules(*file_) : std::vector<inputd::PointerRule>{};
    }

    std::string describe() const override { return "KDE " + path_ + (file_ ? " read" : " not read"); }

private:
    void read() {
        file_.reset();
        Owned<char> text;
        gsize length = 0;
        if (!g_file_get_contents(path_.c_str(), out(text), &length, nullptr)) return;
        file_ = KConfigText::parse(std::string_view{text.get(), length});
    }

    static void on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
        // A write in progress is read once it is done.
        if (event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
        auto* self = static_cast<KdeSettings*>(data);
        self->read();
        if (self->changed_) self->changed_();
    }

    std::function<void()> changed_;
    std::string path_;
    Ref<GFileMonitor> monitor_;
    std::optional<KConfigText> file_;  // nothing: no file, or one that cannot be read
};

}  // namespace

std::unique_ptr<DesktopPointerSettings> kde_desktop_settings(std::function<void()> changed) {
    return std::make_unique<KdeSettings>(std::move(changed));
}

}  // namespace tapburn::platform
