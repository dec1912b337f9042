// Account-service values: escaping of request values, decoding of reply
// strings, the flattening and plan readers and the records read from replies,
// malformed and truncated replies included.
#include <gtest/gtest.h>

#include "net/account_parsers.h"
#include "net/account_records.h"
#include "net/json_escape.h"

namespace qv {
namespace {

// Tables of inputs and expected results pin down how account-service text is escaped, decoded and
// turned into records. Replies are flattened by key_value_parser into text values by member name,
// while plan_list_parser cuts them into plans at closing braces. The expected records show the
// same leniency: damaged or non-JSON replies give empty or partial values instead of an error.
// Each loop prints the failing input, so a broken row can be found without a debugger.
TEST(json_escape, escapes_quotes_backslashes_ampersands_apostrophes_and_control_bytes) {
    struct row {
        std::string value;
        std::string escaped;
    };
    const row rows[] = {
        {"line\nfeed\ttab\"quote\\slash&amp'apos", R"(line\nfeed\ttab\"quote\\slash\&amp\'apos)"},
        {"\b\f\r", R"(\b\f\r)"},
        {std::string("\x01\x1f", 2), R"(\u0001\u001f)"},
        {std::string("\0", 1), R"(\u0000)"},
        {"/\x7f\xc3\xa9\xe2\x82\xac", "/\x7f\xc3\xa9\xe2\x82\xac"},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(json_escape(r.value), r.escaped) << r.value;
}

TEST(json_unescape, decodes_standard_escapes_to_utf8) {
    struct row {
        std::string raw;
        std::string decoded;
    };
    // A surrogate pair joins into one character: d83d and de00 give 0x10000 + 0x3d * 0x400 + 0x200
    // = 0x1f600, four bytes in UTF-8. A lone half becomes the replacement character, and the text
    // after it is kept.
    const row rows[] = {
        {R"(a\/b)", "a/b"},
        {R"(\"\\\b\f\n\r\t)", "\"\\\b\f\n\r\t"},
        {R"(caf\u00e9)", "caf\xc3\xa9"},
        {R"(\u20AC)", "\xe2\x82\xac"},
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {R"(\ud83dx)", "\xef\xbf\xbdx"},  // a lone surrogate
        {"plain \xc3\xa9", "plain \xc3\xa9"},
        {R"(bad\x)", R"(bad\x)"},  // malformed: handed back as it is
    };
    for (const auto& r : rows) EXPECT_EQ(json_unescape(r.raw), r.decoded) << r.raw;
}

// Returns a string of its own, since the parser is a temporary that ends with this statement.
std::string lookup(const char* reply, const char* name) { return key_value_parser(reply).value(name); }

TEST(key_value_parser, every_scalar_lands_under_its_own_member_name_last_one_winning) {
    struct row {
        const char* reply;
        const char* name;
        const char* value;
    };
    const row rows[] = {
        {R"({"user":{"token":"T1"}})", "token", "T1"},
        {R"({"token":"T1","x":{"token":"T2"}})", "token", "T2"},
        {R"({"token":"T1","token":null})", "token", ""},
        {R"({"m":[1,2]})", "", "2"},
        {R"([{"id":1},5])", "id", "5"},
        {R"({"n":-2.5e-3,"e":1E+5,"t":true,"f":false})", "n", "-2.5e-3"},
        {R"({"n":-2.5e-3,"e":1E+5,"t":true,"f":false})", "e", "1E+5"},
        {R"({"n":-2.5e-3,"e":1E+5,"t":true,"f":false})", "t", "true"},
        {R"({"n":-2.5e-3,"e":1E+5,"t":true,"f":false})", "f", "false"},
        {R"({"message":"caf\u00e9 \/ \"ok\""})", "message", "caf\xc3\xa9 / \"ok\""},
        {R"({"a\u0062":"x"})", "a\\u0062", "x"},
        {R"({"a\u0062":"x"})", "ab", ""},
        {R"({"token":"T","other":"trunc)", "token", "T"},  // truncated after a complete member
        {R"(  {"message":"after spaces"})", "message", "after spaces"},
        {"<html><body>502 Bad Gateway</body></html>", "message", ""},
        {"", "token", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(lookup(r.reply, r.name), r.value) << r.reply << " / " << r.name;
}

TEST(key_value_parser, containers_leave_nothing_under_their_own_name_and_non_json_leaves_nothing) {
    key_value_parser array_reply(R"({"m":[1,2]})");
    // Looks into the map itself, because value() gives an empty string for a missing name and
    // could not tell it from an empty entry.
    EXPECT_EQ(array_reply.values_.count("m"), 0u);
    EXPECT_EQ(key_value_parser("plain text").values_.size(), 0u);
    EXPECT_EQ(key_value_parser("").values_.size(), 0u);
}

// Joins three members into one text per plan, so a missing one shows as a gap: a plan with just
// the name B reads B||.
std::vector<std::string> names(const std::vector<account_plan>& plans) {
    std::vector<std::string> out;
    for (const auto& p : plans) out.push_back(p.name + "|" + p.price + "|" + p.features);
    return out;
}

TEST(plan_list_parser, every_closing_brace_completes_a_plan_in_reply_order) {
    struct row {
        const char* reply;
        std::vector<std::string> plans;  // name|price|features
    };
    // An outer object's brace also completes a plan, so a wrapped list of A and B ends with an
    // empty third one. A nested features object closes plan A early, and the price after it starts
    // a new plan, |9|. An object cut off before its brace gives no plan.
    const row rows[] = {
        {R"([{"name":"A","price":1.5},{"name":"B"}])", {"A|1.5|", "B||"}},
        {R"({"plans":[{"name":"A"},{"name":"B"}]})", {"A||", "B||", "||"}},
        {R"({"plans":[{"name":"A"}],"name":"outer"})", {"A||", "outer||"}},
        {R"([{"name":"A","features":["x","y"]}])", {"A||"}},
        {R"([{"name":"A","features":{"f":"x"},"price":"9"}])", {"A||", "|9|"}},
        {R"([{"name":"A","features":"big"},{"name":"B"})", {"A||big", "B||"}},  // array left open
        {R"([{"name":"A"},{"name":"B")", {"A||"}},                          // truncated
        {"[]", {}},
        {"<html>error</html>", {}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(names(plan_list_parser(r.reply).plans_), r.plans) << r.reply;
}

TEST(plan_list_parser, fills_every_plan_member) {
    // Members stand in another order than the checks, with one unknown among them, so they must be
    // matched by name. The bare number 100 is kept as text.
    plan_list_parser parser(
        R"([{"features":"f","price":"2.99","requirements":"r","size":100,"name":"n","product_id":"p","extra":1}])");
    ASSERT_EQ(parser.plans_.size(), 1u);
    const auto& p = parser.plans_[0];
    EXPECT_EQ(p.features, "f");
    EXPECT_EQ(p.price, "2.99");
    EXPECT_EQ(p.requirements, "r");
    EXPECT_EQ(p.size, "100");
    EXPECT_EQ(p.name, "n");
    EXPECT_EQ(p.product_id, "p");
}

TEST(account_records, id_takes_the_digits_in_order_modulo_two_to_the_32nd) {
    struct row {
        const char* value;
        int32_t id;
    };
    // Characters that are not digits are skipped, the minus sign included, so -7 gives 7. Large
    // values wrap: 4294967297 is 2^32 + 1 and gives 1, while 2147483648 is 2^31, which as a signed
    // 32-bit value is the lowest one.
    const row rows[] = {{"00123", 123}, {"12a3", 123}, {"", 0}, {"-7", 7}, {"4294967297", 1}, {"2147483648", INT32_MIN}};
    for (const auto& r : rows) EXPECT_EQ(id_from_digits(r.value), r.id) << r.value;
}

TEST(account_records, billing_is_read_from_its_members) {
    const auto billing =
        read_billing(R"({"id":"0042","plan":"Pro","billing_date":"2020-01-01","email":"a@b","product_id":"p1"})");
    EXPECT_EQ(billing.id, 42);
    EXPECT_EQ(billing.plan, "Pro");
    EXPECT_EQ(billing.billing_date, "2020-01-01");
    EXPECT_EQ(billing.email, "a@b");
    EXPECT_EQ(billing.product_id, "p1");

    // A reply that is no JSON gives a zero id and empty texts, so a caller cannot tell it from a
    // reply without these members.
    const auto empty = read_billing("<html>");
    EXPECT_EQ(empty.id, 0);
    // The joined text is empty only if all four members are.
    EXPECT_EQ(empty.plan + empty.billing_date + empty.email + empty.product_id, "");
}

TEST(account_records, profile_is_read_from_its_members_with_blank_separated_names) {
    const auto profile = read_user_profile(
        R"({"id":7,"email":"a@b","name":"N","address":"A","phone":"P","company":"C",)"
        R"("forum username":"fu","forum_username":"wrong","registration date":"2019","confirmed":true})");
    EXPECT_EQ(profile.id, 7);
    EXPECT_EQ(profile.email, "a@b");
    EXPECT_EQ(profile.name, "N");
    EXPECT_EQ(profile.address, "A");
    EXPECT_EQ(profile.phone, "P");
    EXPECT_EQ(profile.company, "C");
    EXPECT_EQ(profile.forum_username, "fu");
    EXPECT_EQ(profile.registration_date, "2019");
    EXPECT_TRUE(profile.confirmed);

    struct row {
        const char* reply;
        bool confirmed;
    };
    // Only the exact text true confirms. The bare and the quoted form are both accepted, but
    // capitals, 1, null and a missing member all count as not confirmed.
    const row rows[] = {{R"({"confirmed":true})", true},   {R"({"confirmed":"true"})", true},
                        {R"({"confirmed":"TRUE"})", false}, {R"({"confirmed":1})", false},
                        {R"({"confirmed":null})", false},   {R"({})", false}};
    for (const auto& r : rows) EXPECT_EQ(read_user_profile(r.reply).confirmed, r.confirmed) << r.reply;
}

}  // namespace
}  // namespace qv
