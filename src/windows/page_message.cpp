#include "windows/page_message.hpp"

#include <cstdio>

namespace tapburn::platform {

namespace {

// A small reader for the one-level JSON objects the bridge script posts.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    void skip_space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool at_end() {
        skip_space();
        return pos_ == text_.size();
    }
    bool consume(char c) {
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    char peek() {
        skip_space();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    std::optional<std::string> string() {
        if (!consume('"')) return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            switch (const char e = text_[pos_++]) {
            case '"':
            case '\\':
            case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = hex4();
                if (!unit) return std::nullopt;
                std::uint32_t code = *unit;
                if (code >= 0xD800 && code <= 0xDBFF) {  // a surrogate pair
                    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return std::nullopt;
                    pos_ += 2;
                    const auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return std::nullopt;
                }
                append_utf8(out, code);
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // A non-negative integer without fraction or exponent, at most 2^53.
    std::optional<std::uint64_t> integer() {
        skip_space();
        std::uint64_t value = 0;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
            if (value > (std::uint64_t{1} << 53)) return std::nullopt;
            ++pos_;
        }
        if (pos_ == start || (text_[start] == '0' && pos_ - start > 1)) return std::nullopt;
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
            return std::nullopt;
        }
        return value;
    }

    bool literal(std::string_view word) {
        skip_space();
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // Skips one value of any kind, nested ones included (to a bounded depth).
    bool skip_value(int depth = 0) {
        if (depth > 32) return false;
        const char c = peek();
        if (c == '{') {
            ++pos_;
            if (consume('}')) return true;
            do {
                if (!string() || !consume(':') || !skip_value(depth + 1)) return false;
            } while (consume(','));
            return consume('}');
        }
        if (c == '[') {
            ++pos_;
            if (consume(']')) return true;
            do {
                if (!skip_value(depth + 1)) return false;
            } while (consume(','));
            return consume(']');
        }
        if (c == '"') return string().has_value();
        if (c == 't' || c == 'f' || c == 'n') return literal("true") || literal("false") || literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            skip_number();
            return true;
        }
        return false;
    }

private:
    std::optional<std::uint32_t> hex4() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    }

    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    void skip_number() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') ++pos_;
            else break;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view json) {
    JsonReader reader(json);
    if (!reader.consume('{')) return std::nullopt;
    std::optional<std::uint64_t> id;
    std::optional<std::string> command;
    bool drag = false;
    if (!reader.consume('}')) {
        do {
            const auto key = reader.string();
            if (!key || !reader.consume(':')) return std::nullopt;
            if (*key == "id") {
                id = reader.integer();
                if (!id) return std::nullopt;
            } else if (*key == "cmd") {
                command = reader.string();
                if (!command) return std::nullopt;
            } else if (*key == "drag") {
                if (reader.literal("true")) drag = true;
                else if (!reader.skip_value()) return std::nullopt;
            } else if (!reader.skip_value()) {
                return std::nullopt;
            }
        } while (reader.consume(','));
        if (!reader.consume('}')) return std::nullopt;
    }
    if (!reader.at_end()) return std::nullopt;

    if (id && command) return PageMessage{PageMessage::Kind::Call, *id, std::move(*command)};
    if (drag && !id && !command) return PageMessage{PageMessage::Kind::Drag, 0, {}};
    return std::nullopt;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string reply_message(std::uint64_t id, const CommandResult& result) {
    std::string reply = "{\"id\":" + std::to_string(id);
    if (result.ok) {
        reply += ",\"ok\":true,\"value\":" + result.text + "}";
    } else {
        reply += ",\"ok\":false,\"error\":" + json_string(result.text) + "}";
    }
    return reply;
}

}  // namespace tapburn::platform
