/*
 * Builds account records from reply bodies. Each reader first flattens the body into a
 * key_value_parser, then copies the wanted values out by key through pointers to members. The
 * table lives only for the call, and the record returned owns its strings.
 */
#include "net/account_records.h"

#include "net/account_parsers.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace qv {

// The sum is unsigned so that a long value wraps round instead of overflowing: "4294967297" gives
// 1. A sign or a point is skipped like any other byte, so "-5" gives 5.
int32_t id_from_digits(const std::string& value) {
    uint32_t id = 0;
    for (char c : value)
        if (c >= '0' && c <= '9') id = id * 10u + static_cast<uint32_t>(c - '0');
    return static_cast<int32_t>(id);
}

namespace {

// The text fields of a record, by the reply's key.
template <typename Record>
using text_fields = std::initializer_list<std::pair<const char*, std::string Record::*>>;

// The reply is not const because looking up an absent key adds an empty entry for it.
template <typename Record>
Record read_record(key_value_parser& reply, text_fields<Record> fields) {
    Record record;
    record.id = id_from_digits(reply.value("id"));
    for (const auto& [key, member] : fields) record.*member = reply.value(key);
    return record;
}

}  // namespace

account_billing read_billing(const std::string& body) {
    key_value_parser reply(body.c_str());
    return read_record<account_billing>(reply, {{"plan", &account_billing::plan},
                                               {"billing_date", &account_billing::billing_date},
                                               {"email", &account_billing::email},
                                               {"product_id", &account_billing::product_id}});
}

account_user_profile read_user_profile(const std::string& body) {
    key_value_parser reply(body.c_str());
    account_user_profile profile = read_record<account_user_profile>(
        reply, {{"email", &account_user_profile::email},
               {"name", &account_user_profile::name},
               {"address", &account_user_profile::address},
               {"phone", &account_user_profile::phone},
               {"company", &account_user_profile::company},
               {"forum username", &account_user_profile::forum_username},
               {"registration date", &account_user_profile::registration_date}});
    // Both the literal true and the string "true" match, since the table keeps only the value's
    // text; "True" and 1 do not.
    profile.confirmed = reply.value("confirmed") == "true";
    return profile;
}

}  // namespace qv
