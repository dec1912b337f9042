/*
 * Copies cached files to relative names below a chosen folder through io_, then checks both the
 * tree on disk and the names handed back as unwritten. The fixture gives each test an empty root
 * and two three-byte sources, and its helper runs one copy to completion before returning the
 * failed names. The tests compare those names and the listing of the root with exact sets, so an
 * entry too many fails just as a missing one does.
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os_io_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Folders count as entries of their own: a root holding only kept/fine.txt gives "kept" and
// "kept/fine.txt".
std::set<std::string> tree_of(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

class copy_hierarchy_test : public os_io_fixture {
protected:
    copy_hierarchy_test() {
        fs::create_directories(path("cache"));
        fs::create_directories(path("chosen"));
        write_file(path("cache/one"), "one");
        write_file(path("cache/two"), "two");
    }

    // The names the copies could not write.
    std::set<std::string> copy_hierarchy(const std::vector<std::string>& names, const std::vector<std::string>& sources) {
        std::set<std::string> unwritten;
        // An empty set alone could also mean that the copy never answered, so the answer is
        // recorded apart. The callback writes to these locals by reference and must have run
        // before the helper returns.
        bool told = false;
        run_to_completion([&] {
            io_->file_copy_hierarchy(path("chosen"), names, sources,
                                     std::make_shared<lambda_strings_result>([&](std::vector<std::string> failed) {
                                         unwritten.insert(failed.begin(), failed.end());
                                         told = true;
                                     }));
        });
        EXPECT_TRUE(told);
        return unwritten;
    }
};

TEST_F(copy_hierarchy_test, copies_each_source_below_the_root_making_folders) {
    // The old content is longer than the source's three bytes, so a copy that did not cut the file
    // would leave a tail.
    write_file(path("chosen/top.txt"), "old content, longer than the new");
    EXPECT_EQ(copy_hierarchy({"top.txt", "photos/2024/two.txt"}, {path("cache/one"), path("cache/two")}),
              std::set<std::string>());
    EXPECT_EQ(text_of(read_file(path("chosen/top.txt"))), "one");
    EXPECT_EQ(text_of(read_file(path("chosen/photos/2024/two.txt"))), "two");
}

TEST_F(copy_hierarchy_test, an_empty_source_writes_an_empty_file_over_what_was_there) {
    write_file(path("chosen/was.txt"), "old");
    EXPECT_EQ(copy_hierarchy({"was.txt", "deep/er/empty", "back\\slash\tand tab"}, {"", "", ""}),
              std::set<std::string>());
    for (const char* name : {"chosen/was.txt", "chosen/deep/er/empty", "chosen/back\\slash\tand tab"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(path(name)));
        EXPECT_EQ(fs::file_size(path(name)), 0u);
    }
}

TEST_F(copy_hierarchy_test, files_that_cannot_be_saved_are_told_and_leave_what_was_there) {
    write_file(path("chosen/kept.txt"), "the user's own file");
    write_file(path("cache/big"), std::string(2 * 1048576, 'b'));
    std::set<std::string> unwritten;
    {
        // The disk fills up after 1.5 MiB.
        file_size_limit full(1048576 + 524288);
        // The sources are one missing file, one of 3 bytes that fits under the limit, and one of 2
        // MiB that passes it twice. The limit ends with this block, before the results are read.
        unwritten = copy_hierarchy({"kept.txt", "new.txt", "big.bin", "deeper/big.bin"},
                                   {path("cache/gone"), path("cache/two"), path("cache/big"), path("cache/big")});
    }
    EXPECT_EQ(text_of(read_file(path("chosen/kept.txt"))), "the user's own file");
    // The folder made for deeper/big.bin stays after its copy fails, but neither a partial big.bin
    // nor a temporary file does.
    EXPECT_EQ(tree_of(path("chosen")), (std::set<std::string>{"kept.txt", "new.txt", "deeper"}));
    EXPECT_EQ(unwritten, (std::set<std::string>{"kept.txt", "big.bin", "deeper/big.bin"}));
}

TEST_F(copy_hierarchy_test, copies_only_indexes_both_lists_have) {
    copy_hierarchy({"a.txt", "b.txt", "c.txt"}, {path("cache/one"), path("cache/two")});
    EXPECT_EQ(tree_of(path("chosen")), (std::set<std::string>{"a.txt", "b.txt"}));
    copy_hierarchy({"d.txt"}, {path("cache/one"), path("cache/two")});
    EXPECT_EQ(tree_of(path("chosen")), (std::set<std::string>{"a.txt", "b.txt", "d.txt"}));
}

TEST_F(copy_hierarchy_test, skips_and_tells_hostile_names_and_writes_nothing_outside_the_root) {
    // The length 8 keeps the NUL inside the last name, which would otherwise end at "nul".
    const std::vector<std::string> hostile = {
        "",
        "/etc/evil",
        path("absolute"),
        "..",
        ".",
        "../escaped",
        "folder/../../escaped",
        "./dot",
        "folder/./dot",
        "double//slash",
        "trailing/",
        std::string("nul\0byte", 8),
    };
    std::set<std::string> outside_before = tree_of(dir_.path());
    std::vector<std::string> names = hostile;
    names.push_back("kept/fine.txt");
    // Each name gets a readable source, so only the name can be the reason for a refusal.
    std::vector<std::string> sources(names.size(), path("cache/one"));
    const std::set<std::string> unwritten = copy_hierarchy(names, sources);

    EXPECT_EQ(unwritten, (std::set<std::string>(hostile.begin(), hostile.end())));
    EXPECT_EQ(tree_of(path("chosen")), (std::set<std::string>{"kept", "kept/fine.txt"}));
    std::set<std::string> outside_after = tree_of(dir_.path());
    for (const char* added : {"chosen/kept", "chosen/kept/fine.txt"}) outside_after.erase(added);
    EXPECT_EQ(outside_after, outside_before);
}

}  // namespace
}  // namespace qv::test
