#include "core/inputd/inputd_rules.hpp"

#include <algorithm>
#include <charconv>

namespace tapburn::inputd {

std::optional<RefusalReason> refusal_for(std::uint32_t peer_uid, const SeatFacts& seat) {
    const bool own_front = seat.front && seat.front->uid == peer_uid;
    if (!own_front) return seat.peer_has_session ? RefusalReason::NotInFront : RefusalReason::NoSession;
    if (!seat.front->active) return RefusalReason::NotInFront;
    if (seat.front->remote) return RefusalReason::NotLocal;
    if (seat.front->session_class != "user") return RefusalReason::NotUserSession;
    return std::nullopt;
}

std::string_view describe_refusal(RefusalReason reason) noexcept {
    switch (reason) {
    case RefusalReason::NoSession: return "recusado: o usuário não tem sessão neste assento";
    case RefusalReason::NotInFront: return "recusado: a sessão não é a que está em uso neste assento";
    case RefusalReason::NotLocal: return "recusado: a sessão é remota";
    case RefusalReason::NotUserSession: return "recusado: a sessão em uso não é de usuário";
    case RefusalReason::Busy: return "recusado: conexões demais";
    case RefusalReason::BadMessage: return "recusado: mensagem inválida";
    case RefusalReason::VersionMismatch: return "recusado: versão do protocolo diferente";
    case RefusalReason::NoLogind: return "recusado: o logind não respondeu";
    case RefusalReason::NoReadableDevice: return "nenhum dispositivo de entrada pôde ser aberto";
    }
    return "recusado";
}

PointerSettings settings_for(const std::vector<PointerRule>& rules, const PointerDeviceId& device) {
    const std::string sway = sway_identifier(device.vendor, device.product, device.name);
    const auto named = std::ranges::find_if(rules, [&](const PointerRule& rule) {
        if (rule.target == RuleTarget::SwayInput) return rule.name == sway;
        return rule.target == RuleTarget::Device && rule.vendor == device.vendor && rule.product == device.product &&
               rule.name == device.name;
    });
    if (named != rules.end()) return named->settings;
    const RuleTarget kind = device.touchpad ? RuleTarget::Touchpads : RuleTarget::OtherPointers;
    const auto by_kind = std::ranges::find(rules, kind, &PointerRule::target);
    return by_kind != rules.end() ? by_kind->settings : PointerSettings{};
}

namespace {

// A decimal id exactly as std::to_string writes it (what kde_device_group looks up).
std::optional<std::uint32_t> decimal_id(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || std::to_string(value) != text) return std::nullopt;
    return value;
}

}  // namespace

std::vector<PointerRule> kde_rules(const KConfigText& config) {
    std::vector<PointerRule> rules;
    for (const auto& group : config.groups()) {
        if (group.size() != 4 || group[0] != "Libinput" || rules.size() == MAX_RULES) continue;
        const auto vendor = decimal_id(group[1]);
        const auto product = decimal_id(group[2]);
        if (!vendor || !product || group[3].size() > MAX_DEVICE_NAME) continue;
        rules.push_back({RuleTarget::Device, *vendor, *product, group[3],
                         kde_pointer_settings([&](std::string_view key) { return config.value(group, key); })});
    }
    return rules;
}

void BatchCollector::set_keyboard(RepeatSettings repeat, const std::bitset<KEY_CODES>& no_repeat) noexcept {
    repeater_.set_settings(repeat);
    no_repeat_ = no_repeat;
}

void BatchCollector::pending(std::uint64_t time_us) noexcept {
    if (!first_us_) first_us_ = time_us;
}

void BatchCollector::key(std::uint32_t code, bool pressed, std::uint64_t time_us) noexcept {
    std::uint64_t presses = 0;
    if (pressed) {
        const bool repeats = code < KEY_CODES && !no_repeat_[code];
        presses = repeater_.press(code, repeats, time_us) + 1;
    } else {
        presses = repeater_.release(code, time_us);
    }
    // A release adds nothing of its own: a batch is due only if it brought repeats.
    if (presses == 0) return;
    batch_.key_presses += static_cast<std::uint32_t>(std::min<std::uint64_t>(presses, UINT32_MAX - batch_.key_presses));
    pending(time_us);
}

void BatchCollector::event(const DeviceEvent& event, std::uint64_t time_us) noexcept {
    switch (event.kind) {
    case DeviceEventKind::ButtonPressed:
        if (batch_.button_presses < UINT32_MAX) ++batch_.button_presses;
        pending(time_us);
        return;
    case DeviceEventKind::Motion:
    case DeviceEventKind::MotionAbsolute: {
        const auto moved = event.kind == DeviceEventKind::Motion ? pointer_.move_by(event.x, event.y)
                                                                 : pointer_.move_to(event.x, event.y);
        if (!moved) return;
        const Position position{moved->x, moved->y};
        if (batch_.positions.size() < MAX_POSITIONS) {
            batch_.positions.push_back(position);
        } else {
            batch_.positions.back() = position;
        }
        pending(time_us);
        return;
    }
    default: return;  // releases, scrolling and the rest are not counted
    }
}

std::optional<std::uint64_t> BatchCollector::wake_at_us() const noexcept {
    std::optional<std::uint64_t> wake;
    if (first_us_) wake = next_tick_us(*first_us_);
    if (const auto repeat = repeater_.next_repeat_us()) {
        const std::uint64_t settled = next_tick_us(*repeat + REPEAT_READ_ALLOWANCE_US);
        wake = wake ? std::min(*wake, settled) : settled;
    }
    return wake;
}

std::optional<Batch> BatchCollector::take(std::uint64_t now_us) {
    if (now_us > REPEAT_READ_ALLOWANCE_US) {
        const std::uint64_t repeats = repeater_.advance(now_us - REPEAT_READ_ALLOWANCE_US);
        if (repeats > 0) {
            batch_.key_presses += static_cast<std::uint32_t>(
                std::min<std::uint64_t>(repeats, UINT32_MAX - batch_.key_presses));
        }
    }
    if (batch_.empty()) {
        first_us_.reset();
        return std::nullopt;
    }
    Batch out = std::move(batch_);
    batch_ = Batch{};
    first_us_.reset();
    return out;
}

}  // namespace tapburn::inputd
