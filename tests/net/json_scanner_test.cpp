// The in-place JSON scanner: what it reports to a target, where it stops, and
// how it refuses malformed, truncated, deeply nested and oversized texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/json_scanner.h"

namespace qv {
namespace {

// Writes every operation as a short token: "{" "}" "[" "]", "k:KEY" when a
// member's key is in key_ at the next operation, "s:..", "n:..", "t", "f",
// "z" for scalars with their raw text.
struct recording_target {
    // The scanner reports offsets, not strings, so the target needs the same text pointer that is
    // passed to the scan.
    const char* text_;
    // Written by the scanner and merely read here. It holds the raw range of the latest member
    // key, without its quotes.
    json::range key_{0, 0};
    // Keys are told apart by offset, not by spelling, so the same key used twice is logged twice.
    // An empty key is noticed too: in {"":1} its range is (2, 2), which differs from the initial
    // (0, 0).
    json::range seen_key_{0, 0};
    std::string log;

    explicit recording_target(const char* text) : text_(text) {}

    // Runs at the start of a value, which places the key in the log just before what it belongs
    // to. Array elements after the first find the key unchanged and add nothing.
    void note_key() {
        if (key_ != seen_key_) {
            log += "k:" + std::string(text_ + key_.first, key_.second - key_.first) + " ";
            seen_key_ = key_;
        }
    }
    void text(json::type kind, unsigned begin, unsigned end) {
        note_key();
        // Indexed by the numeric value of json::type, so the order must follow that enum: string,
        // number, true, false, null. Reordering the enum would silently mislabel the log.
        static const char* const tags[] = {"s:", "n:", "t", "f", "z"};
        log += tags[static_cast<int>(kind)];
        if (kind == json::type::string || kind == json::type::number) log += std::string(text_ + begin, end - begin);
        log += " ";
    }
    void begin_object() { note_key(), log += "{ "; }
    // Ending a container never logs a key, because a key belongs to the value that follows it.
    void end_object() { log += "} "; }
    void begin_array() { note_key(), log += "[ "; }
    void end_array() { log += "] "; }
};

struct scan_case {
    std::string text;
    // In these cases none means that no value could be read at the start and nothing was reported,
    // while error means that the fault came after a container had been opened.
    unsigned result;  // offset after the value, json::none or json::error
    std::string log;
};

std::string describe(const std::string& text) { return "text: " + text; }

// The log is compared even when the scan fails, which pins how much a target has already been told
// before the fault. Targets must cope with such partial reports.
void expect_scans(const std::vector<scan_case>& cases) {
    for (const auto& c : cases) {
        recording_target target(c.text.c_str());
        const unsigned result = json::parse_value(c.text.c_str(), 0, target);
        EXPECT_EQ(result, c.result) << describe(c.text);
        EXPECT_EQ(target.log, c.log) << describe(c.text);
    }
}

TEST(json_scanner, reports_values_in_text_order) {
    const std::string text = R"([1, {"a": [true]}, "x"])";
    recording_target target(text.c_str());
    // The result is the offset just past the value, which here is the whole text.
    EXPECT_EQ(json::parse_value(text.c_str(), 0, target), text.size());
    EXPECT_EQ(target.log, "[ n:1 { k:a [ t ] } s:x ] ");
}

// One comma before the closing bracket is accepted in arrays and objects, which is looser than the
// JSON standard. A comma with no value before it is still an error, so [1,] passes while [,1] and
// [1,,] do not.
TEST(json_scanner, empty_containers_and_trailing_commas) {
    expect_scans({
        {"{}", 2, "{ } "},
        {"[ \t\r\n]", 6, "[ ] "},
        {"{ }", 3, "{ } "},
        {"[1,]", 4, "[ n:1 ] "},
        {R"({"a":1,})", 8, "{ k:a n:1 } "},
        {"[,1]", json::error, "[ "},
        {"{,}", json::error, "{ "},
        {"[1,,]", json::error, "[ n:1 "},
        {"[1 2]", json::error, "[ n:1 "},
    });
}

// The scan stops where the grammar does: "01" is the number 0 ending at offset 1, and inside an
// array the leftover 1 is then neither a comma nor a bracket, hence the error. There is no falling
// back to a shorter number: "1." gives none, not 1.
TEST(json_scanner, numbers_follow_the_json_grammar) {
    expect_scans({
        {"-0", 2, "n:-0 "},
        {"0.5", 3, "n:0.5 "},
        {"1e5", 3, "n:1e5 "},
        {"1E+5", 4, "n:1E+5 "},
        {"-2.5e-3", 7, "n:-2.5e-3 "},
        {"01", 1, "n:0 "},
        {"[01]", json::error, "[ n:0 "},
        {"1.", json::none, ""},
        {"1e", json::none, ""},
        {"1e+", json::none, ""},
        {"-", json::none, ""},
        {".5", json::none, ""},
        {"+1", json::none, ""},
        {"[1.]", json::error, "[ "},
        {"[-]", json::error, "[ "},
        {"[+1]", json::error, "[ "},
    });
}

// What follows a literal is left to the caller. "nullx" therefore succeeds at offset 4 on its own,
// but fails in an array, where x cannot follow a value.
TEST(json_scanner, literals_end_after_their_own_bytes) {
    expect_scans({
        {"true", 4, "t "},
        {"false", 5, "f "},
        {"null", 4, "z "},
        {"nullx", 4, "z "},
        {"[nullx]", json::error, "[ z "},
        {"nul", json::none, ""},
        {"[tru]", json::error, "[ "},
        {"True", json::none, ""},
    });
}

// Escapes are checked for form but not decoded, so the log shows them as written. Raw bytes below
// a space are refused, while 0x7f and bytes above it pass without any UTF-8 check: the lone \xff
// is reported as it stands.
TEST(json_scanner, strings_are_checked_and_reported_raw) {
    expect_scans({
        {R"("\u00e9 \/ \"")", 14, R"(s:\u00e9 \/ \" )"},
        {R"("\b\f\n\r\t\\")", 14, R"(s:\b\f\n\r\t\\ )"},
        {"\"\"", 2, "s: "},
        {"\"\x7f\xc3\xa9\xff\"", 6, "s:\x7f\xc3\xa9\xff "},
        {"\"a\tb\"", json::none, ""},
        {"\"a\nb\"", json::none, ""},
        {R"("\u00g0")", json::none, ""},
        {R"("\u00e")", json::none, ""},
        {R"("\x41")", json::none, ""},
        {R"("abc)", json::none, ""},
        {"\"\\", json::none, ""},
        {R"(["\x"])", json::error, "[ "},
    });
    // The offset given is that of the opening quote, and the result lies one past the closing
    // quote: from 1 over three bytes to 4. Any other byte at the start gives none.
    EXPECT_EQ(json::parse_text("x\"a\"", 1), 4u);
    EXPECT_EQ(json::parse_text("a", 0), json::none);
}

TEST(json_scanner, object_members_need_a_key_a_colon_and_a_value) {
    expect_scans({
        {R"({"a":})", json::error, "{ "},
        {R"({"a" 1})", json::error, "{ "},
        {R"({"a"})", json::error, "{ "},
        {R"({a:1})", json::error, "{ "},
        {R"({1:1})", json::error, "{ "},
        {R"({"a":1 "b":2})", json::error, "{ k:a n:1 "},
        {R"({ "a" : 1 , "b" : [ ] })", 23, "{ k:a n:1 k:b [ ] } "},
        {R"({"\u0061":1})", 12, R"({ k:\u0061 n:1 } )"},
        {R"({"":1})", 6, "{ k: n:1 } "},
    });
}

TEST(json_scanner, stops_at_nul_and_truncation) {
    // The explicit length keeps the bytes after the NUL in the string, as a plain literal would
    // end there. The scan must treat the NUL as the end of the text and not go on to the 2.
    const std::string with_nul("[1,\0 2]", 7);
    recording_target target(with_nul.c_str());
    EXPECT_EQ(json::parse_value(with_nul.c_str(), 0, target), json::error);
    EXPECT_EQ(target.log, "[ n:1 ");
    expect_scans({
        {"", json::none, ""},
        {"[", json::error, "[ "},
        {"{", json::error, "{ "},
        {R"({"a")", json::error, "{ "},
        {R"({"a":)", json::error, "{ "},
        {R"({"a":1)", json::error, "{ k:a n:1 "},
        {R"({"a":1,)", json::error, "{ k:a n:1 "},
        {R"([{"a":[1)", json::error, "[ { k:a [ n:1 "},
        {R"("\u12)", json::none, ""},
        {"x", json::none, ""},
        {"]", json::none, ""},
    });
}

TEST(json_scanner, nesting_deeper_than_the_bound_is_an_error) {
    // A depth of 2 gives "[[]]", which is complete and well formed, so depth alone can make it
    // fail.
    auto nested = [](unsigned depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The bound is inclusive: exactly max_depth levels still scan to the end.
    for (unsigned depth : {1u, 6u, json::max_depth}) {
        const std::string text = nested(depth);
        recording_target target(text.c_str());
        EXPECT_EQ(json::parse_value(text.c_str(), 0, target), text.size()) << depth;
    }
    // Far deeper than any stack would take by plain recursion.
    for (unsigned depth : {json::max_depth + 1, 1000000u}) {
        const std::string text = nested(depth);
        recording_target target(text.c_str());
        EXPECT_EQ(json::parse_value(text.c_str(), 0, target), json::error) << depth;
        // No array end was reported, so the refusal comes on the way down and not after some inner
        // arrays have been finished.
        EXPECT_EQ(target.log.find(']'), std::string::npos);
    }
    std::string objects;
    // Running up to and including max_depth gives one level more than the bound allows. Objects
    // count towards it just as arrays do.
    for (unsigned i = 0; i <= json::max_depth; ++i) objects += "{\"a\":";
    objects += "1";
    recording_target target(objects.c_str());
    EXPECT_EQ(json::parse_value(objects.c_str(), 0, target), json::error);
}

// Shares no base class with recording_target: a target is any type with a key_ range and these
// five operations. Keeping no text pointer, it can be used with several texts in turn.
struct null_target {
    json::range key_{0, 0};
    unsigned scalars = 0;
    void text(json::type, unsigned, unsigned) { ++scalars; }
    void begin_object() {}
    void end_object() {}
    void begin_array() {}
    void end_array() {}
};

TEST(json_scanner, documents_skip_leading_whitespace_and_refuse_oversized_texts) {
    null_target target;
    const std::string text = " \t\r\n[1, 2] trailing garbage";
    // Four bytes of whitespace and six of array give offset 10, counted from the start of the text
    // and not of the value. Text after the value is not looked at, so a caller that cares must
    // check the rest itself.
    EXPECT_EQ(json::parse_document(text.c_str(), text.size(), target), 10u);
    EXPECT_EQ(target.scalars, 2u);

    EXPECT_EQ(json::parse_document("  \n", 3, target), json::none);
    // Refused before a byte is read, so a short buffer stands in for the
    // 4 GiB one.
    null_target untouched;
    EXPECT_EQ(json::parse_document("[1]", json::max_text_length + 1, untouched), json::error);
    EXPECT_EQ(untouched.scalars, 0u);
    // The same bytes scan well with their true length, so the refusal above was due to the length
    // alone.
    EXPECT_EQ(json::parse_document("[1]", 3, untouched), 3u);
}

TEST(json_scanner, key_equals_compares_the_whole_raw_key) {
    // Offsets without quotes: name is at 1 to 5, na at 8 to 10, and the empty key at 13 to 13.
    const char* text = R"("name" "na" "")";
    EXPECT_TRUE(json::key_equals(text, {1, 5}, "name"));
    // A key that is a mere prefix of the name must not match, and neither must a name that runs on
    // past the key, as "names" does.
    EXPECT_FALSE(json::key_equals(text, {8, 10}, "name"));
    EXPECT_FALSE(json::key_equals(text, {1, 5}, "names"));
    EXPECT_TRUE(json::key_equals(text, {13, 13}, ""));
    EXPECT_FALSE(json::key_equals(text, {13, 13}, "name"));
}

}  // namespace
}  // namespace qv
