// Reading the token and the storage URL out of token replies, well-formed
// and not.
#include <gtest/gtest.h>

#include <string>

#include "net/auth_parser.h"

namespace qv {
namespace {

using openstack::auth_parser;

// A token reply whose catalogue is given as the JSON text of its array.
std::string reply(const std::string& catalog, const std::string& token = R"({"id":"tok"})") {
    // Both arguments are spliced in as JSON text, so a caller can hand over duplicate members,
    // escapes or broken syntax untouched. The token comes before the catalogue, so a fault in the
    // catalogue is met after the token has been read.
    return R"({"access":{"token":)" + token + R"(,"serviceCatalog":)" + catalog + "}}";
}

// Endpoints stand before the name here, so the URL has to be remembered until the name shows whose
// it is. Cases that need the opposite order spell out their own entry.
const std::string swift = R"({"endpoints":[{"publicURL":"https://s/v1/A"}],"name":"swift"})";

struct auth_case {
    // Labels the failure message, since the expected token and URL alone would not tell which case
    // broke.
    const char* what;
    std::string text;
    std::string token;
    std::string url;
};

// Constructing the parser does the whole parse, and both results are plain fields afterwards.
// Token and URL are compared in each case, so a fault in one must not disturb the other. The text
// goes in as a C string, so it ends at its first NUL.
void expect_reads(const std::vector<auth_case>& cases) {
    for (const auto& c : cases) {
        auth_parser parser(c.text.c_str());
        EXPECT_EQ(parser.token_, c.token) << c.what;
        EXPECT_EQ(parser.url_, c.url) << c.what;
    }
}

// Pairing is by arrival: with the name last, the latest URL counts ("two"), while with the name
// first, the first URL completes the pair ("one"). An empty id does not count as found, so "",
// "a", "b" gives "a". What was found before a syntax error is kept.
TEST(auth_parser, finds_token_and_swift_url_in_the_catalogue) {
    expect_reads({
        {"plain", reply("[" + swift + "]"), "tok", "https://s/v1/A"},
        {"with whitespace", " \n{ \"access\" : { \"token\" : { \"expires\" : \"x\", \"id\" : \"tok\" } ,"
                            " \"serviceCatalog\" : [ { \"name\" : \"swift\" , \"endpoints\" : [ {"
                            " \"region\" : \"r\" , \"publicURL\" : \"u\" } ] } ] } }",
         "tok", "u"},
        {"first non-empty id", reply("[]", R"({"id":"","id":"a","id":"b"})"), "a", ""},
        {"swift after others",
         reply(R"([{"name":"nova","endpoints":[{"publicURL":"n"}]},)" + swift + "]"), "tok", "https://s/v1/A"},
        {"name after two endpoints gives the second",
         reply(R"([{"endpoints":[{"publicURL":"one"},{"publicURL":"two"}],"name":"swift"}])"), "tok", "two"},
        {"name before two endpoints gives the first",
         reply(R"([{"name":"swift","endpoints":[{"publicURL":"one"},{"publicURL":"two"}]}])"), "tok", "one"},
        {"syntax error after both", reply("[" + swift + "]") + "garbage", "tok", "https://s/v1/A"},
        {"error inside, after both", reply("[" + swift + R"(,{"x":})"), "tok", "https://s/v1/A"},
    });
}

TEST(auth_parser, compares_names_and_keys_exactly) {
    expect_reads({
        {"swift-ceph", reply(R"([{"name":"swift-ceph","endpoints":[{"publicURL":"u"}]}])"), "tok", ""},
        {"SWIFT", reply(R"([{"name":"SWIFT","endpoints":[{"publicURL":"u"}]}])"), "tok", ""},
        {"swift without endpoints", reply(R"([{"name":"swift"}])"), "tok", ""},
        {"swift with empty endpoints", reply(R"([{"name":"swift","endpoints":[]}])"), "tok", ""},
        {"key tokens", R"({"access":{"tokens":{"id":"t"}}})", "", ""},
        {"key Id", R"({"access":{"token":{"Id":"t"}}})", "", ""},
        {"empty key", R"({"access":{"token":{"":"t"}}})", "", ""},
        {"escaped key", R"({"access":{"token":{"\u0069d":"t"}}})", "", ""},
        {"token not under access", R"({"token":{"id":"t"}})", "", ""},
        {"token one level too deep", R"({"access":{"x":{"token":{"id":"t"}}}})", "", ""},
        {"id as a number", R"({"access":{"token":{"id":1}}})", "", ""},
        {"publicURL outside endpoints",
         reply(R"([{"name":"swift","urls":[{"publicURL":"u"}]}])"), "tok", ""},
        {"empty publicURL", reply(R"([{"name":"swift","endpoints":[{"publicURL":""}]}])"), "tok", ""},
    });
}

// The expected URL is empty although the second entry, standing alone, would give "u": the
// leftover name "nova" has already used up that URL when "swift" arrives.
TEST(auth_parser, remembered_name_and_url_cross_catalogue_entries) {
    // The name of the first entry pairs with the URL of the second, both are
    // forgotten, and the second entry's own name then comes alone.
    expect_reads({
        {"name, empty endpoints, then swift listing endpoints first",
         reply(R"([{"name":"nova","endpoints":[]},{"endpoints":[{"publicURL":"u"}],"name":"swift"}])"), "tok", ""},
    });
}

TEST(auth_parser, decodes_escaped_token_and_url) {
    expect_reads({
        {"escaped slashes", reply(R"([{"name":"swift","endpoints":[{"publicURL":"https:\/\/s\/v1\/AUTH_a"}]}])"),
         "tok", "https://s/v1/AUTH_a"},
        {"escaped token", reply("[" + swift + "]", R"({"id":"a\/b\u0041"})"), "a/bA", "https://s/v1/A"},
        // A decoded line break would end up inside a header or a URL.
        {"token with an escaped line break", reply("[" + swift + "]", R"({"id":"a\r\nX: y"})"), "",
         "https://s/v1/A"},
        {"url with an escaped NUL", reply(R"([{"name":"swift","endpoints":[{"publicURL":"u\u0000"}]}])"), "tok", ""},
    });
}

TEST(auth_parser, malformed_truncated_and_deep_replies_give_nothing_found_after_the_fault) {
    // The loop stops one short of the full length, so each text it tries lacks at least the final
    // brace.
    const std::string whole = reply("[" + swift + "]");
    // Every cut of a good reply scans without fault; nothing is taken that
    // was not complete before the cut.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::string text = whole.substr(0, cut);
        auth_parser parser(text.c_str());
        // A cut in the middle of the value must not yield "to": a string counts once its closing
        // quote has been read.
        EXPECT_TRUE(parser.token_.empty() || parser.token_ == "tok") << text;
        EXPECT_TRUE(parser.url_.empty() || parser.url_ == "https://s/v1/A") << text;
    }
    std::string deep = R"({"access":{"token":)";
    // The brackets stand where the token's object belongs and are never closed. The parser has to
    // give up on them by a depth limit instead of using stack for 100000 levels.
    for (int i = 0; i < 100000; ++i) deep += "[";
    expect_reads({
        {"empty", "", "", ""},
        {"not JSON", "<html>error</html>", "", ""},
        {"an array", R"(["access"])", "", ""},
        {"raw line feed in token", "{\"access\":{\"token\":{\"id\":\"a\nb\"}}}", "", ""},
        {"deep nesting", deep, "", ""},
        {"error before the catalogue", R"({"access":{"token":{"id":"tok"},"serviceCatalog" [)" + swift + "]}}",
         "tok", ""},
    });
}

}  // namespace
}  // namespace qv
