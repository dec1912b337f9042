#include "platform/log_redaction.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace qv {

const char redacted_text[] = "[redacted]";

namespace {

bool equal_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool is_secret_header(const std::string& name) {
    return equal_ignoring_case(name, "X-Auth-Token") || equal_ignoring_case(name, "token");
}

const char* const secret_members[] = {"password", "current_password", "new_password", "repeat_password", "token"};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The member names compared against are ASCII, so a key needs decoding only
// as far as ASCII goes; anything else makes it match none of them.
std::string ascii_key(const std::string& raw) {
    std::string key;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            key += raw[i];
            continue;
        }
        if (++i >= raw.size()) return {};
        if (raw[i] != 'u') {
            key += raw[i];
            continue;
        }
        int value = 0;
        for (int d = 0; d < 4; ++d) {
            int digit = ++i < raw.size() ? hex_digit(raw[i]) : -1;
            if (digit < 0) return {};
            value = value * 16 + digit;
        }
        if (value >= 0x80) return {};
        key += static_cast<char>(value);
    }
    return key;
}

// What a value in the body is to the log.
enum class secrecy {
    none,
    whole,         // every scalar in it is secret
    token_object,  // the object value of a "token" member: its "id" is the token
};

// A lenient reading of a JSON text that copies it to out, replacing secret
// values. Lenient where it cannot hurt (any escape, raw control bytes in
// strings, bare words as scalars, a comma before a closing bracket); anything
// else makes it give up. The whole text is always read, but at most out_cap
// bytes are kept.
class redactor {
public:
    redactor(const std::string& body, size_t out_cap) : in_(body), cap_(out_cap) {
        out_.reserve(std::min(body.size(), out_cap));
    }

    bool run() {
        skip_space();
        if (!value(secrecy::none, 0)) return false;
        skip_space();
        return pos_ == in_.size();
    }

    std::string take() { return std::move(out_); }

private:
    static constexpr int max_depth = 512;

    bool at_end() const { return pos_ >= in_.size(); }
    char peek() const { return in_[pos_]; }

    void emit(const char* text, size_t length) {
        if (out_.size() < cap_) out_.append(text, std::min(length, cap_ - out_.size()));
    }
    void emit(char c) { emit(&c, 1); }
    void emit_input(size_t from, size_t length) { emit(in_.data() + from, length); }
    void emit_redacted() {
        emit('"');
        emit(redacted_text, sizeof redacted_text - 1);
        emit('"');
    }

    void skip_space() {
        const size_t start = pos_;
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
        emit_input(start, pos_ - start);
    }

    // The offset of the closing quote of the string opening at pos_, or npos.
    size_t string_end() const {
        for (size_t i = pos_ + 1; i < in_.size(); ++i) {
            if (in_[i] == '\\')
                ++i;
            else if (in_[i] == '"')
                return i;
        }
        return std::string::npos;
    }

    bool string(bool secret, std::string* raw = nullptr) {
        size_t end = string_end();
        if (end == std::string::npos) return false;
        if (raw) raw->assign(in_, pos_ + 1, end - pos_ - 1);
        if (secret)
            emit_redacted();
        else
            emit_input(pos_, end + 1 - pos_);
        pos_ = end + 1;
        return true;
    }

    static bool is_word_byte(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? over in_[begin, end).
    bool is_number(size_t begin, size_t end) const {
        size_t i = begin;
        const auto digits = [&] {
            const size_t first = i;
            while (i < end && is_digit(in_[i])) ++i;
            return i > first;
        };
        if (i < end && in_[i] == '-') ++i;
        if (i < end && in_[i] == '0')
            ++i;
        else if (!digits())
            return false;
        if (i < end && in_[i] == '.') {
            ++i;
            if (!digits()) return false;
        }
        if (i < end && (in_[i] == 'e' || in_[i] == 'E')) {
            ++i;
            if (i < end && (in_[i] == '+' || in_[i] == '-')) ++i;
            if (!digits()) return false;
        }
        return i == end;
    }

    bool is_word(size_t begin, size_t end, const char* word) const { return in_.compare(begin, end - begin, word) == 0; }

    // A secret bare word is logged like a secret string; null carries
    // nothing and stays. A bare word that is no JSON literal or number is no
    // JSON value, so the body cannot be read as JSON and the word must not be
    // copied.
    bool word(secrecy mode) {
        const size_t start = pos_;
        while (!at_end() && is_word_byte(peek())) ++pos_;
        if (pos_ == start) return false;
        if (mode == secrecy::none || is_word(start, pos_, "null")) {
            emit_input(start, pos_ - start);
            return true;
        }
        if (!is_word(start, pos_, "true") && !is_word(start, pos_, "false") && !is_number(start, pos_)) return false;
        emit_redacted();
        return true;
    }

    bool value(secrecy mode, int depth) {
        if (at_end()) return false;
        char c = peek();
        if (c == '"') return string(mode != secrecy::none);
        if (c == '{' || c == '[') {
            if (depth >= max_depth) return false;
            // Only an object has members; an array of a token is secret throughout.
            if (c == '[') return array(mode == secrecy::none ? mode : secrecy::whole, depth + 1);
            return object(mode, depth + 1);
        }
        return word(mode);
    }

    static secrecy member_secrecy(secrecy object_mode, const std::string& key, char value_start) {
        if (object_mode == secrecy::whole) return secrecy::whole;
        if (object_mode == secrecy::token_object && key == "id") return secrecy::whole;
        if (key == "token") return value_start == '{' ? secrecy::token_object : secrecy::whole;
        for (const char* name : secret_members)
            if (key == name) return secrecy::whole;
        return secrecy::none;
    }

    bool object(secrecy mode, int depth) {
        emit(in_[pos_++]);
        for (;;) {
            skip_space();
            if (at_end()) return false;
            if (peek() == '}') {
                emit(in_[pos_++]);
                return true;
            }
            std::string raw;
            if (peek() != '"' || !string(false, &raw)) return false;
            skip_space();
            if (at_end() || peek() != ':') return false;
            emit(in_[pos_++]);
            skip_space();
            if (at_end()) return false;
            if (!value(member_secrecy(mode, ascii_key(raw), peek()), depth)) return false;
            skip_space();
            if (at_end()) return false;
            if (peek() == ',') {
                emit(in_[pos_++]);
                continue;
            }
            if (peek() != '}') return false;
        }
    }

    bool array(secrecy mode, int depth) {
        emit(in_[pos_++]);
        for (;;) {
            skip_space();
            if (at_end()) return false;
            if (peek() == ']') {
                emit(in_[pos_++]);
                return true;
            }
            if (!value(mode, depth)) return false;
            skip_space();
            if (at_end()) return false;
            if (peek() == ',') {
                emit(in_[pos_++]);
                continue;
            }
            if (peek() != ']') return false;
        }
    }

    const std::string& in_;
    const size_t cap_;
    std::string out_;
    size_t pos_ = 0;
};

bool contains_ignoring_case(const std::string& text, const std::string& word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// Every secret member name contains one of these.
bool may_hold_secret(const std::string& body) {
    return body.find('\\') != std::string::npos || contains_ignoring_case(body, "password") ||
           contains_ignoring_case(body, "token");
}

}  // namespace

std::string redacted_headers_text(const std::vector<Header>& headers) {
    std::string text;
    for (const auto& header : headers) {
        text += header.name;
        text += ": ";
        text += is_secret_header(header.name) ? std::string(redacted_text) : header.value;
        text += "\n";
    }
    return text;
}

std::string redacted_body(const std::string& body, size_t limit) {
    redactor reader(body, limit);
    if (reader.run()) return reader.take();
    if (may_hold_secret(body)) return std::string(redacted_text).substr(0, limit);
    return body.substr(0, limit);
}

std::string redacted_body(const std::string& body) { return redacted_body(body, std::string::npos); }

}  // namespace qv
