#include "net/account_records.h"

#include "net/account_parsers.h"

namespace qv {

int32_t id_from_digits(const std::string& value) {
    uint32_t id = 0;
    for (char c : value)
        if (c >= '0' && c <= '9') id = id * 10u + static_cast<uint32_t>(c - '0');
    return static_cast<int32_t>(id);
}

account_billing read_billing(const std::string& body) {
    key_value_parser reply(body.c_str());
    account_billing billing;
    billing.id = id_from_digits(reply.value("id"));
    billing.plan = reply.value("plan");
    billing.billing_date = reply.value("billing_date");
    billing.email = reply.value("email");
    billing.product_id = reply.value("product_id");
    return billing;
}

account_user_profile read_user_profile(const std::string& body) {
    key_value_parser reply(body.c_str());
    account_user_profile profile;
    profile.id = id_from_digits(reply.value("id"));
    profile.email = reply.value("email");
    profile.name = reply.value("name");
    profile.address = reply.value("address");
    profile.phone = reply.value("phone");
    profile.company = reply.value("company");
    profile.forum_username = reply.value("forum username");
    profile.registration_date = reply.value("registration date");
    profile.confirmed = reply.value("confirmed") == "true";
    return profile;
}

}  // namespace qv
