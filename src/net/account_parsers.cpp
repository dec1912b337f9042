/*
 * Fills the tables of both readers while they are being constructed. The scanner sets key_ before
 * each member's value and then calls text(), which copies name and value out of the reply into
 * values_. The plan reader also turns that table into a plan at each closing brace.
 */
#include "net/account_parsers.h"

#include <cstring>

#include "net/json_escape.h"

namespace qv {

namespace {

std::string value_text(const char* text, json::type kind, unsigned begin, unsigned end) {
    switch (kind) {
    case json::type::string: return json_unescape(std::string(text + begin, end - begin));
    case json::type::null_value: return {};
    default: return std::string(text + begin, end - begin);
    }
}

void store(std::unordered_map<std::string, std::string>& values, const char* text, json::range key, json::type kind,
           unsigned begin, unsigned end) {
    values[std::string(text + key.first, key.second - key.first)] = value_text(text, kind, begin, end);
}

// Called from the constructors' bodies, when the members are already initialised, so the scanner's
// callbacks may write to them.
template <typename P>
void run(P& parser, const char* text) {
    parser.values_.max_load_factor(1.0f);
    json::parse_document(text, std::strlen(text), parser);
}

}  // namespace

key_value_parser::key_value_parser(const char* text) : text_(text) { run(*this, text); }

void key_value_parser::text(json::type kind, unsigned begin, unsigned end) {
    store(values_, text_, key_, kind, begin, end);
}

plan_list_parser::plan_list_parser(const char* text) : text_(text) { run(*this, text); }

void plan_list_parser::text(json::type kind, unsigned begin, unsigned end) {
    store(values_, text_, key_, kind, begin, end);
}

void plan_list_parser::end_object() {
    account_plan plan;
    plan.features = values_["features"];
    plan.price = values_["price"];
    plan.requirements = values_["requirements"];
    plan.size = values_["size"];
    plan.name = values_["name"];
    plan.product_id = values_["product_id"];
    plans_.push_back(std::move(plan));
    // Keeps a plan from inheriting members it lacks: after {"name":"a"}, an object {"price":"1"}
    // would otherwise be named a as well.
    values_.clear();
}

}  // namespace qv
