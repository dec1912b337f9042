// Save to disk of names the store lists but a desktop file system cannot take
// as they are: names that are not UTF-8, names too long, a file and a folder
// of one name; and of names it takes as they are (backslashes, control bytes).
#include <gtest/gtest.h>

#include <algorithm>

#include "model/save_destination.h"
#include "model_fixture.h"

namespace qv::test {
namespace {

// Checks how paths listed in the store become paths a local disk can take, each entry keeping a
// name of its own. Two tests call local_save_paths directly; result i belongs to listed path i, so
// they compare by position, and the helper here keeps the path and drops the reason. The fixture
// tests go the whole way: objects are put in the store, listed at sign-in, downloaded and copied
// out by save_all. They then look at the names handed to copy_hierarchy, the files on disk and the
// log.
std::vector<std::string> local_paths_of(const std::vector<std::string>& tree) {
    std::vector<std::string> paths;
    for (const local_save_path& local : local_save_paths(tree)) paths.push_back(local.path);
    return paths;
}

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
    // The lone byte fe and the newline come out as \xfe and \x0a, while the valid pair c3 a9 and
    // the slash pass unchanged.
    EXPECT_EQ(printable_path("a\xfe\xc3\xa9/\n"), "a\\xfe\xc3\xa9/\\x0a");
}

TEST(save_names, every_local_path_is_utf8_and_no_two_are_equal) {
    // Listed names win over made ones, even when they come later in the list. In the third row the
    // byte fe would become pair-%FE.txt, which is listed, and so is pair-%FE (2).txt, so it gets
    // (3). The number goes before the extension, and counting starts afresh in the folder x.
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
        EXPECT_EQ(local_paths_of(c.tree), c.local);
    }
}

TEST(save_names, long_names_are_cut_keeping_their_extension_and_a_file_named_as_a_folder_gets_its_own) {
    const std::string long_stem(300, 'n');
    // Differs from long_stem in its last byte only, which the cut removes; without the mark both
    // files would get one name.
    const std::string other_stem = std::string(299, 'n') + "m";
    const std::vector<local_save_path> local = local_save_paths({
        "a\\b\tc",              // 0: taken as it is
        "dir/" + long_stem + ".txt",  // 1
        "dir/" + other_stem + ".txt",  // 2: the same start, another mark
        long_stem + "/x",             // 3: a folder cut, its file below it
        "same",                       // 4: a file where a folder is
        "same/inner.txt",             // 5
        "same.txt",                   // 6: a file a renamed one must not take
        "same.txt/x",                 // 7
    });
    // Stops here on a wrong count, because the checks below index the result directly.
    ASSERT_EQ(local.size(), 8u);
    EXPECT_EQ(local[0].path, "a\\b\tc");
    EXPECT_EQ(local[0].reason, renamed_for::none);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(local[i].reason, renamed_for::too_long);
        // The 4 is the length of "dir/": the limit holds for one name, not for the whole path.
        EXPECT_EQ(local[i].path.size(), 4 + local_name_limit);
        // The kept start is 242 bytes of the stem and a "~", 243 together. What lies between it
        // and ".txt" is the mark that tells the two names apart.
        EXPECT_EQ(local[i].path.substr(0, 4 + 243), "dir/" + std::string(242, 'n') + "~");
        EXPECT_EQ(local[i].path.substr(local[i].path.size() - 4), ".txt");
    }
    EXPECT_NE(local[1].path, local[2].path);
    EXPECT_EQ(local[3].reason, renamed_for::too_long);
    // A folder has no extension to keep here, so the cut name fills the limit and "/x" adds the 2.
    EXPECT_EQ(local[3].path.size(), local_name_limit + 2);
    EXPECT_EQ(local[3].path.substr(local_name_limit), "/x");
    // The folder keeps its name and the file gives way, so same/inner.txt stays where it was
    // listed.
    EXPECT_EQ(local[4].path, "same (2)");
    EXPECT_EQ(local[4].reason, renamed_for::taken_by_folder);
    EXPECT_EQ(local[5].path, "same/inner.txt");
    // Here too the file yields to the folder, with the number before the extension, so it does not
    // meet the "same (2)" above.
    EXPECT_EQ(local[6].path, "same (2).txt");
    EXPECT_EQ(local[7].path, "same.txt/x");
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
    // The order follows the bytes of the listed names, 25 (the percent sign) before fd before fe,
    // and not the order of the puts. The one listed as pair-%FE.txt keeps its name.
    EXPECT_EQ(os->copy_hierarchy_calls[0].relative_names,
              (std::vector<std::string>{"pair-%FE.txt", "pair-%FD.txt", "pair-%FE (2).txt"}));
    const auto text = [&](const std::string& name) {
        const auto bytes = read_file(out.file(name));
        return std::string(bytes.begin(), bytes.end());
    };
    // The contents tie each local name to its object; the names alone would not show two files
    // swapped.
    EXPECT_EQ(text("pair-%FD.txt"), "two");
    EXPECT_EQ(text("pair-%FE.txt"), "three");
    EXPECT_EQ(text("pair-%FE (2).txt"), "one");
    // The log gives the local name first, then the listed one with its stray byte written out as
    // the four characters \xfd or \xfe.
    for (const char* line : {"Save wrote a file whose name is not UTF-8 as pair-%FD.txt: pair-\\xfd.txt",
                             "Save wrote a file whose name is not UTF-8 as pair-%FE (2).txt: pair-\\xfe.txt"})
        EXPECT_NE(std::find(os->logged.begin(), os->logged.end(), line), os->logged.end()) << line;
}

TEST_F(model_save_names_test, names_other_tools_make_are_all_saved_and_each_renamed_one_logged) {
    const std::string long_name = std::string(296, 'l') + ".txt";
    const std::vector<std::string> names = {long_name, "same", "same/inner.txt", "back\\slash", "tab\there"};
    // Each object's content holds its own name, so a file saved under another's name is noticed.
    for (const auto& name : names) store.put("ann@example.com", name, "bytes of " + name);
    ASSERT_EQ(sign_in(), "");
    on_model([](model& mm) { mm.schedule_batch_download({0}, {}); });

    temp_dir out;
    int told = -1;
    on_model([&](model& mm) { mm.save_all(out.path(), {0}, {}, [&](int count) { told = count; }); });
    // Still the starting value: the callback was not called, although two of the files were
    // renamed.
    EXPECT_EQ(told, -1);
    ASSERT_EQ(os->copy_hierarchy_calls.size(), 1u);
    const std::vector<std::string>& written = os->copy_hierarchy_calls[0].relative_names;
    ASSERT_EQ(written.size(), names.size());
    const auto text = [&](const std::string& name) {
        const auto bytes = read_file(out.file(name));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text("same (2)"), "bytes of same");
    EXPECT_EQ(text("same/inner.txt"), "bytes of same/inner.txt");
    EXPECT_EQ(text("back\\slash"), "bytes of back\\slash");
    EXPECT_EQ(text("tab\there"), "bytes of tab\there");
    // The mark in the cut name is not spelled out here, so the name is found by its first letter,
    // which no other name in the list shares.
    const auto cut = std::find_if(written.begin(), written.end(), [](const std::string& w) { return w[0] == 'l'; });
    ASSERT_NE(cut, written.end());
    EXPECT_EQ(cut->size(), local_name_limit);
    EXPECT_EQ(text(*cut), "bytes of " + long_name);
    // The first element is made a std::string by hand, since the list needs one type throughout
    // and the second is already a std::string.
    for (const std::string& line :
         {std::string("Save wrote a file whose name is a folder's as same (2): same"),
          "Save wrote a file whose name is too long as " + *cut + ": " + long_name})
        EXPECT_NE(std::find(os->logged.begin(), os->logged.end(), line), os->logged.end()) << line;
}

}  // namespace
}  // namespace qv::test
