// The two readers of account-service replies, parse targets of the JSON
// scanner (json_scanner.h). Each constructor scans the whole reply; syntax
// errors are not reported: what was read before one is kept, the rest reads
// as empty. Lives inside one reply handler, never shared.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "net/account_records.h"
#include "net/json_scanner.h"

namespace qv {

// Flattens a reply into one table from member name to value text: every
// scalar at any depth lands under its own raw (undecoded) member name, the
// last one read winning; a scalar directly inside an array lands under the
// name of the last member read since the latest opening bracket, or under "".
class key_value_parser {
public:
    explicit key_value_parser(const char* text);

    // The value under `name`, "" when there is none.
    const std::string& value(const std::string& name) { return values_[name]; }

    const char* text_;
    json::range key_{0, 0};
    std::unordered_map<std::string, std::string> values_;

    void text(json::type kind, unsigned begin, unsigned end);
    void begin_object() { key_ = {0, 0}; }
    void end_object() {}
    void begin_array() { key_ = {0, 0}; }
    void end_array() {}
};

// Turns the objects of the plans reply into plans: every closing brace, at
// any depth, completes a plan of the members read since the previous one.
class plan_list_parser {
public:
    explicit plan_list_parser(const char* text);

    const char* text_;
    json::range key_{0, 0};
    std::unordered_map<std::string, std::string> values_;  // of the object being read
    std::vector<account_plan> plans_;

    void text(json::type kind, unsigned begin, unsigned end);
    void begin_object() { key_ = {0, 0}; }
    void end_object();
    void begin_array() { key_ = {0, 0}; }
    void end_array() {}
};

}  // namespace qv
