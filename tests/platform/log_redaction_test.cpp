// What reaches the log of an HTTP exchange: token headers and secret members
// replaced, everything else as sent, and no secret however the body is made.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/log_redaction.h"

namespace qv {
namespace {

TEST(log_redaction, token_headers_are_replaced_whatever_their_case) {
    EXPECT_EQ(redacted_headers_text({{"Content-Type", "application/json"},
                                     {"X-Auth-Token", "t1"},
                                     {"x-auth-TOKEN", "t2"},
                                     {"Token", "t3"},
                                     {"X-Auth-Token-Expires", "2030"},
                                     {"tokens", "kept"}}),
              "Content-Type: application/json\n"
              "X-Auth-Token: [redacted]\n"
              "x-auth-TOKEN: [redacted]\n"
              "Token: [redacted]\n"
              "X-Auth-Token-Expires: 2030\n"
              "tokens: kept\n");
    EXPECT_EQ(redacted_headers_text({}), "");
}

TEST(log_redaction, secret_members_of_json_bodies) {
    struct row {
        const char* body;
        const char* logged;
    };
    const row rows[] = {
        {R"({"email":"a@b.c","password":"hunter2"})", R"({"email":"a@b.c","password":"[redacted]"})"},
        {R"({"current_password":"a","new_password":"b","repeat_password":"b"})",
         R"({"current_password":"[redacted]","new_password":"[redacted]","repeat_password":"[redacted]"})"},
        {R"({"token":"abc","message":"ok"})", R"({"token":"[redacted]","message":"ok"})"},
        // The object-store token reply: only the token's own id is secret.
        {R"({"access":{"token":{"id":"T1","expires":"E"},"user":{"id":"U1"}}})",
         R"({"access":{"token":{"id":"[redacted]","expires":"E"},"user":{"id":"U1"}}})"},
        {R"({"token":{"tenant":{"id":"N"},"id":"T2"}})", R"({"token":{"tenant":{"id":"N"},"id":"[redacted]"}})"},
        {R"({"auth":{"passwordCredentials":{"username":"u","password":"p"}}})",
         R"({"auth":{"passwordCredentials":{"username":"u","password":"[redacted]"}}})"},
        {"{ \"password\" :\n \"s\" , \"id\": 1 }", "{ \"password\" :\n \"[redacted]\" , \"id\": 1 }"},
        {R"([{"password":"s"},{"name":"n"}])", R"([{"password":"[redacted]"},{"name":"n"}])"},
        // A backslash and the byte after it are one unit, known escape or not.
        {R"({"password":"a\"b\\","email":"e"})", R"({"password":"[redacted]","email":"e"})"},
        {R"({"password":"\'\&\"\\\'","email":"o\'neil"})", R"({"password":"[redacted]","email":"o\'neil"})"},
        {R"({"pass\u0077ord":"s"})", R"({"pass\u0077ord":"[redacted]"})"},
        // Names inside values are not members.
        {R"({"note":"\"password\":\"x\""})", R"({"note":"\"password\":\"x\""})"},
        // Secrets of every JSON type but null, and every scalar inside a secret.
        {R"({"password":null,"token":5})", R"({"password":null,"token":"[redacted]"})"},
        {R"({"password":-1.5e3,"token":false})", R"({"password":"[redacted]","token":"[redacted]"})"},
        {R"({"token":8412093377})", R"({"token":"[redacted]"})"},
        {R"({"new_password":true,"n":1})", R"({"new_password":"[redacted]","n":1})"},
        {R"({"access":{"token":{"id":8412093377,"expires":"E"}}})",
         R"({"access":{"token":{"id":"[redacted]","expires":"E"}}})"},
        {R"({"token":{"id":{"part":7,"rest":["a",true,null]}}})",
         R"({"token":{"id":{"part":"[redacted]","rest":["[redacted]","[redacted]",null]}}})"},
        {R"({"password":{"x":"y","n":[1,{"m":false}]},"id":2})",
         R"({"password":{"x":"[redacted]","n":["[redacted]",{"m":"[redacted]"}]},"id":2})"},
        {R"({"token":["t1",2]})", R"({"token":["[redacted]","[redacted]"]})"},
    };
    for (const auto& r : rows) EXPECT_EQ(redacted_body(r.body), r.logged) << r.body;
}

TEST(log_redaction, unreadable_bodies_are_kept_only_without_secret_names) {
    struct row {
        const char* body;
        const char* logged;
    };
    const row rows[] = {
        {"<html><body>Service Unavailable</body></html>", "<html><body>Service Unavailable</body></html>"},
        {"plain text reply", "plain text reply"},
        {R"({"message":"ok"} trailing)", R"({"message":"ok"} trailing)"},
        {R"({"password":"abc)", "[redacted]"},                    // truncated in the value
        {R"({"email":"a, "password":"secret"})", "[redacted]"},  // quote missing
        {R"({"TOKEN":"x" "id")", "[redacted]"},
        {"password=secret&user=a", "[redacted]"},
        {R"({"x":"\u0070assword"} junk)", "[redacted]"},  // an escape could hide a name
        // A secret written as a bare word is no JSON value.
        {R"({"email":"e","password":hunter2})", "[redacted]"},
        {R"({"token":abc-def,"message":"ok"})", "[redacted]"},
        {R"({"new_password":1x})", "[redacted]"},
    };
    for (const auto& r : rows) EXPECT_EQ(redacted_body(r.body), r.logged) << r.body;

    std::string deep(2000, '[');
    EXPECT_EQ(redacted_body(deep), deep);
    EXPECT_EQ(redacted_body(deep + "\"password\""), "[redacted]");
}

// A cut redaction is the same as the whole redaction cut: cutting a body can
// show nothing that reading all of it would hide.
TEST(log_redaction, a_cut_redaction_is_a_prefix_of_the_whole_one) {
    const std::string bodies[] = {
        R"({"email":"a@b.c","password":"hunter2","n":[1,2,3]})",
        R"({"access":{"token":{"id":8412093377,"expires":"E"},"user":{"id":"U1"}}})",
        R"({"note":"password=hunter2","x":"padding padding padding"} trailing)",  // unreadable past the cut
        "plain text reply without names",
        "{\"password\":\"abc",
    };
    for (const auto& body : bodies) {
        const std::string whole = redacted_body(body);
        for (size_t limit = 0; limit <= whole.size() + 1; ++limit)
            ASSERT_EQ(redacted_body(body, limit), whole.substr(0, limit)) << body << " cut at " << limit;
    }
}

// The escaping the account client writes: standard escapes plus \' and \&.
std::string escaped(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '&': out += "\\&"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Random hostile passwords between two markers, in every body shape, and
// every prefix of those bodies (a truncated log copy): neither marker shows.
TEST(log_redaction, no_password_survives_any_escaping_or_truncation) {
    const std::string alphabet = "\"\\'&\n\r\t/{}[]:,\x01\x7f\xc3\xa9 ab";
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string password = "QZXW";
        for (int i = random() % 12; i > 0; --i) password += alphabet[random() % alphabet.size()];
        password += "KJVY";
        const std::string e = escaped(password);
        const std::string bodies[] = {
            "{\"email\":\"a@b\",\"password\":\"" + e + "\"}",
            "{\"email\":\"a@b\",\"password\":\"" + e + "\",\"name\":\"n\",\"forum_username\":\"f\"}",
            "{\"current_password\":\"" + e + "\",\"new_password\":\"" + e + "\",\"repeat_password\":\"" + e + "\"}",
        };
        for (const auto& body : bodies) {
            for (size_t length = 0; length <= body.size(); ++length) {
                for (const std::string& logged :
                     {redacted_body(body.substr(0, length)), redacted_body(body, length)}) {
                    ASSERT_EQ(logged.find("QZXW"), std::string::npos) << body.substr(0, length);
                    ASSERT_EQ(logged.find("KJVY"), std::string::npos) << body.substr(0, length);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qv
