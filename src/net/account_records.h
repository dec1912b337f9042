// The records the account operations hand to their callers, and the rules
// that read them from a reply. Plain values, copied freely; the readers are
// pure functions.
//
// Every text member holds the reply member's value text: a string decoded, a
// number, true or false as written, null as empty. An absent member reads as
// empty; a reply that is not JSON gives an empty record.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct account_plan {
    std::string features;
    std::string price;
    std::string requirements;
    std::string size;
    std::string name;
    std::string product_id;
};

struct account_billing {
    int32_t id = 0;
    std::string plan;
    std::string billing_date;
    std::string email;
    std::string product_id;
};

struct account_user_profile {
    int32_t id = 0;
    std::string email;
    std::string name;
    std::string address;
    std::string phone;
    std::string company;
    std::string forum_username;     // reply member "forum username"
    std::string registration_date;  // reply member "registration date"
    bool confirmed = false;         // the value text is exactly "true"
};

account_billing read_billing(const std::string& body);
account_user_profile read_user_profile(const std::string& body);

// The decimal digits of an "id" value in order, every other byte skipped,
// modulo 2^32: "00123" and "12a3" both give 123, "" gives 0.
int32_t id_from_digits(const std::string& value);

}  // namespace qv
