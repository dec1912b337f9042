// The in-place JSON scanner both service clients read their replies with.
//
// It walks a NUL-terminated text once, by recursive descent, and reports every
// value it meets to a parse target as a [begin, end) range of 32-bit byte
// offsets into the text. It builds no tree, allocates nothing, copies nothing
// and decodes no escape sequence (it only checks them): what to keep, and
// whether to decode it (json_string.h), is the target's business. It never
// reads past the first NUL byte. Pure functions over the caller's text: safe
// on any thread as long as the text and the target are not shared.
//
// Results of the scanning functions:
//   > 0          the offset of the first byte after the scanned item;
//   none (0)     no item of the kind asked for starts at the offset;
//   error        (all ones) an object or array starts there but is malformed,
//                or it is nested deeper than max_depth.
//
// Writing a parse target: a class (or struct) P with
//
//   std::pair<uint32_t, uint32_t> key_;                // set by the scanner
//   void text(json::type kind, unsigned begin, unsigned end);
//   void begin_object();  void end_object();
//   void begin_array();   void end_array();
//
// `key_` is assigned the raw key range (quotes excluded, escapes kept) just
// before each object member's value is scanned; the scanner never clears or
// restores it, so a target that must know "no key" clears it itself (for
// example in begin_object / begin_array). `text` is called once per scalar, in
// text order; a string's range excludes its quotes. begin_* is called at the
// opening bracket, end_* only once the closing bracket has been accepted:
// containers left open by an error get no end_*. Reports made before an error
// stand. Every call is bound at compile time, so an empty operation costs
// nothing. Keep raw ranges, compare keys as raw text (key_equals below).
//
// Owners scan a reply with parse_document(body.c_str(), body.size(), target),
// which refuses texts too long for 32-bit offsets, skips leading whitespace
// and scans the one top-level value; nothing after it is examined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qv::json {

enum class type : int { string = 0, number = 1, true_value = 2, false_value = 3, null_value = 4 };

using range = std::pair<uint32_t, uint32_t>;

constexpr unsigned none = 0;
constexpr unsigned error = 0xFFFFFFFFu;

// Deepest nesting of objects and arrays accepted; a deeper container gives
// the error value instead of exhausting the stack. Replies of this system
// nest six levels at most.
constexpr unsigned max_depth = 512;

inline bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline unsigned skip_whitespace(const char* text, unsigned pos) {
    while (is_whitespace(text[pos])) ++pos;
    return pos;
}

// True when the raw text of `r` is exactly the NUL-terminated `word`.
inline bool key_equals(const char* text, range r, const char* word) {
    const size_t length = std::strlen(word);
    return r.second - r.first == length && std::memcmp(text + r.first, word, length) == 0;
}

namespace detail {

inline bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline unsigned skip_digits(const char* text, unsigned pos) {
    while (is_digit(text[pos])) ++pos;
    return pos;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, greedily; none on failure.
inline unsigned scan_number(const char* text, unsigned pos) {
    unsigned p = pos;
    if (text[p] == '-') ++p;
    if (text[p] == '0') {
        ++p;
    } else if (text[p] >= '1' && text[p] <= '9') {
        p = skip_digits(text, p + 1);
    } else {
        return none;
    }
    if (text[p] == '.') {
        if (!is_digit(text[p + 1])) return none;
        p = skip_digits(text, p + 1);
    }
    if (text[p] == 'e' || text[p] == 'E') {
        ++p;
        if (text[p] == '+' || text[p] == '-') ++p;
        if (!is_digit(text[p])) return none;
        p = skip_digits(text, p);
    }
    return p;
}

// Compares byte by byte so that a NUL in the text stops the comparison.
inline bool starts_with(const char* text, unsigned pos, const char* word, unsigned length) {
    if (pos + length < pos) return false;  // the end offset would wrap round
    for (unsigned i = 0; i < length; ++i)
        if (text[pos + i] != word[i]) return false;
    return true;
}

}  // namespace detail

// The string literal starting at `pos`: the offset after its closing quote,
// or none (not a string, a raw control byte, a bad escape, the end of text).
inline unsigned parse_text(const char* text, unsigned pos) {
    if (text[pos] != '"') return none;
    unsigned p = pos + 1;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (c == '"') return p + 1;
        if (c < 0x20) return none;
        if (c == '\\') {
            switch (text[p + 1]) {
            case '"': case '/': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
                p += 2;
                continue;
            case 'u':
                for (unsigned i = 2; i < 6; ++i)
                    if (!detail::is_hex(text[p + i])) return none;
                p += 6;
                continue;
            default:
                return none;
            }
        }
        ++p;
    }
}

template <typename P>
unsigned parse_value(const char* text, unsigned pos, P& target, unsigned depth = 0);

// Tag classes naming the element grammar and the bracket operations of a
// sequence; parse_sequence does the rest.
template <typename P>
struct object_parser {
    static void begin(P& target) { target.begin_object(); }
    static void end(P& target) { target.end_object(); }
    // One member at `pos`: none when no key starts there.
    static unsigned element(const char* text, unsigned pos, P& target, unsigned depth) {
        const unsigned key_end = parse_text(text, pos);
        if (key_end == none) return none;
        target.key_ = range(pos + 1, key_end - 1);
        unsigned p = skip_whitespace(text, key_end);
        if (text[p] != ':') return error;
        p = skip_whitespace(text, p + 1);
        const unsigned value_end = parse_value(text, p, target, depth);
        return value_end == none ? error : value_end;
    }
};

template <typename P>
struct array_parser {
    static void begin(P& target) { target.begin_array(); }
    static void end(P& target) { target.end_array(); }
    static unsigned element(const char* text, unsigned pos, P& target, unsigned depth) {
        return parse_value(text, pos, target, depth);
    }
};

// `depth` counts the containers already open around this one.
template <typename P, typename Element, char Open, char Close>
unsigned parse_sequence(const char* text, unsigned pos, P& target, unsigned depth = 0) {
    if (text[pos] != Open) return none;
    if (depth >= max_depth) return error;
    Element::begin(target);
    unsigned p = pos + 1;
    for (;;) {
        const unsigned k = skip_whitespace(text, p);
        unsigned e = Element::element(text, k, target, depth + 1);
        if (e == error) return error;
        if (e == none) {
            // Also accepts a comma directly before the closing bracket.
            if (text[k] != Close) return error;
            Element::end(target);
            return k + 1;
        }
        e = skip_whitespace(text, e);
        if (text[e] == ',') {
            p = e + 1;
        } else if (text[e] == Close) {
            Element::end(target);
            return e + 1;
        } else {
            return error;
        }
    }
}

template <typename P>
unsigned parse_value(const char* text, unsigned pos, P& target, unsigned depth) {
    const unsigned string_end = parse_text(text, pos);
    if (string_end != none) {
        target.text(type::string, pos + 1, string_end - 1);
        return string_end;
    }
    const unsigned number_end = detail::scan_number(text, pos);
    if (number_end != none) {
        target.text(type::number, pos, number_end);
        return number_end;
    }
    if (detail::starts_with(text, pos, "true", 4)) {
        target.text(type::true_value, pos, pos + 4);
        return pos + 4;
    }
    if (detail::starts_with(text, pos, "false", 5)) {
        target.text(type::false_value, pos, pos + 5);
        return pos + 5;
    }
    if (detail::starts_with(text, pos, "null", 4)) {
        target.text(type::null_value, pos, pos + 4);
        return pos + 4;
    }
    const unsigned object_end = parse_sequence<P, object_parser<P>, '{', '}'>(text, pos, target, depth);
    if (object_end != none) return object_end;
    return parse_sequence<P, array_parser<P>, '[', ']'>(text, pos, target, depth);
}

// Texts this long or longer cannot be addressed by 32-bit offsets, since 0
// and all ones are reserved.
constexpr size_t max_text_length = 0xFFFFFFFEu;

// Scans a whole reply: `length` is the byte count of `text` (which must still
// be NUL-terminated). A text longer than max_text_length is refused with the
// error value before any byte is read; otherwise leading whitespace is
// skipped and the one value there is scanned.
template <typename P>
unsigned parse_document(const char* text, size_t length, P& target) {
    if (length > max_text_length) return error;
    return parse_value(text, skip_whitespace(text, 0), target);
}

}  // namespace qv::json
