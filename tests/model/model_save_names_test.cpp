// Save to disk of names the store lists but a desktop file system cannot take
// as they are: names that are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/save_destination.h"
#include "model_fixture.h"

namespace qv::test {
namespace {

TEST(save_names, utf8_is_told_from_other_bytes) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain.txt", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xef\xbf\xbd", true},  // U+FFFD itself
        {"pair-\xfe.txt", false},
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // continuation alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printable_path(c.text));
        EXPECT_EQ(valid_utf8(c.text), c.valid);
    }
    EXPECT_EQ(printable_path("a\xfe\xc3\xa9/\n"), "a\\xfe\xc3\xa9/\\x0a");
}

TEST(save_names, every_local_path_is_utf8_and_no_two_are_equal) {
    const struct {
        const char* what;
        std::vector<std::string> tree;
        std::vector<std::string> local;
    } cases[] = {
        {"utf-8 paths stay", {"a/b.txt", "caf\xc3\xa9.txt"}, {"a/b.txt", "caf\xc3\xa9.txt"}},
        {"names that differ only in bytes outside UTF-8",
         {"pair-\xfd.txt", "pair-\xfe.txt"},
         {"pair-%FD.txt", "pair-%FE.txt"}},
        {"a listed name that reads like the escape keeps it",
         {"pair-%FE.txt", "pair-\xfe.txt", "pair-%FE (2).txt", "x/pair-%FE", "x/pair-\xfe"},
         {"pair-%FE.txt", "pair-%FE (3).txt", "pair-%FE (2).txt", "x/pair-%FE", "x/pair-%FE (2)"}},
        {"a folder is renamed once for all its files",
         {"d-\xfe/a.txt", "d-\xfe/sub/b.txt", "d-%FE/a.txt"},
         {"d-%FE (2)/a.txt", "d-%FE (2)/sub/b.txt", "d-%FE/a.txt"}},
        {"a name without extension, and one that only starts with a point",
         {"%FE", "\xfe", ".%FE", ".\xfe"},
         {"%FE", "%FE (2)", ".%FE", ".%FE (2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(local_save_paths(c.tree), c.local);
    }
}

using model_save_names_test = model_fixture;

TEST_F(model_save_names_test, names_that_differ_only_outside_utf8_are_saved_to_files_of_their_own) {
    store.put("ann@example.com", "pair-\xfe.txt", "one");
    store.put("ann@example.com", "pair-\xfd.txt", "two");
    store.put("ann@example.com", "pair-%FE.txt", "three");
    ASSERT_EQ(sign_in(), "");
    pump();
    ASSERT_EQ(m->tree()->file_count(), 3);
    on_model([](model& mm) { mm.schedule_batch_download({0}, {}); });
    for (int f = 0; f < 3; ++f) ASSERT_EQ(m->tree()->file_file_state(f), FileState::downloaded);

    temp_dir out;
    on_model([&](model& mm) { mm.save_all(out.path(), {0}, {}); });
    ASSERT_EQ(os->copy_hierarchy_calls.size(), 1u);
    EXPECT_EQ(os->copy_hierarchy_calls[0].relative_names,
              (std::vector<std::string>{"pair-%FE.txt", "pair-%FD.txt", "pair-%FE (2).txt"}));
    const auto text = [&](const std::string& name) {
        const auto bytes = read_file(out.file(name));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text("pair-%FD.txt"), "two");
    EXPECT_EQ(text("pair-%FE.txt"), "three");
    EXPECT_EQ(text("pair-%FE (2).txt"), "one");
    for (const char* line : {"Save wrote a file whose name is not UTF-8 as pair-%FD.txt: pair-\\xfd.txt",
                             "Save wrote a file whose name is not UTF-8 as pair-%FE (2).txt: pair-\\xfe.txt"})
        EXPECT_NE(std::find(os->logged.begin(), os->logged.end(), line), os->logged.end()) << line;
}

}  // namespace
}  // namespace qv::test
