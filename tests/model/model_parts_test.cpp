// The model's small building blocks: the operation registry, the progress
// hand-over and its percentage, the stored user's bytes, the snapshot stem
// and one page of a folder listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/folder_listing.h"
#include "model/net_registry.h"
#include "model/progress_slot.h"
#include "model/stored_user.h"

namespace qv {
namespace {

// Counts its cancel calls, so the test can prove that cancel_all reached the token once and that
// the erase calls after it did not reach it again.
struct counting_token : CancellationToken {
    int cancels = 0;
    void cancel() override { ++cancels; }
};

TEST(net_registry_test, registers_under_the_last_id_drawn_and_cancels_without_erasing) {
    net_registry registry;
    EXPECT_EQ(registry.next_id(), 1);
    EXPECT_EQ(registry.next_id(), 2);
    // Two ids are drawn before anything is added, so the token goes under 2 and id 1 stays without
    // an entry: looking it up gives null.
    auto token = std::make_shared<counting_token>();
    registry.add(token);
    registry.add(nullptr);  // a request without a token registers nothing
    EXPECT_EQ(registry.cancellation(1), nullptr);
    EXPECT_EQ(registry.cancellation(2), token);

    bool ran_under_lock = false;
    EXPECT_EQ(registry.cancel_rounds(), 0u);
    EXPECT_EQ(registry.cancel_all([&] { ran_under_lock = true; }), 1);
    EXPECT_TRUE(ran_under_lock);
    EXPECT_EQ(registry.cancel_rounds(), 1u);  // a request answered after it was cancelled
    EXPECT_EQ(token->cancels, 1);
    EXPECT_EQ(registry.size(), 1u);  // entries leave with their completions
    registry.erase(2);
    registry.erase(7);  // unknown ids are ignored
    EXPECT_EQ(registry.size(), 0u);
}

TEST(progress_slot_test, keeps_only_the_newest_report_and_asks_for_one_task) {
    progress_slot slot;
    EXPECT_FALSE(slot.take());
    EXPECT_TRUE(slot.offer({1, 10}));
    // The slot is still full during these nine offers, so each returns false and no second task is
    // queued. Each also replaces the waiting report, which is why the take below finds 10 and not
    // 1.
    for (int64_t done = 2; done <= 10; ++done) EXPECT_FALSE(slot.offer({done, 10}));
    auto taken = slot.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->done, 10);
    EXPECT_FALSE(slot.take());
    EXPECT_TRUE(slot.offer({3, 10}));  // empty again: the next report queues a new task
}

TEST(progress_percentage_test, truncates_clamps_and_ignores_unknown_totals) {
    struct row {
        int64_t done, total;
        std::optional<int> percentage;
    };
    // Fractions are cut, not rounded: 2 of 3 is 66.67 and gives 66, 999 of 1000 is 99.9 and gives
    // 99. So 100 appears once done has reached the total, not shortly before.
    const row rows[] = {
        {50, 200, 25}, {1, 3, 33}, {2, 3, 66}, {7, 7, 100}, {0, 5, 0},
        {12, 10, 100},            // more than announced
        {-4, 10, 0},              // nonsense below zero
        {0, 0, std::nullopt},     // unknown total
        {5, 0, std::nullopt},     {5, -1, std::nullopt},
        {999, 1000, 99},
    };
    for (const auto& r : rows)
        EXPECT_EQ(progress_percentage({r.done, r.total}), r.percentage) << r.done << " of " << r.total;
}

// The layout is an eight-byte version, an eight-byte name length, the name and an eight-byte
// total, numbers with the lowest byte first. The total counts itself: 8 + 8 + 19 + 8 = 43.
TEST(stored_user_test, writes_version_length_name_and_total_length) {
    const std::string user = "ann.lee@example.com";  // 19 bytes
    std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), user.begin(), user.end());
    const std::vector<uint8_t> trailer = {43, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(stored_user_bytes(user), expected);
}

TEST(stored_user_test, reads_back_names_and_whether_a_password_may_be_asked_for) {
    // Takes the head by value, so the shared v1_n2 and v0_n2 stay unchanged from row to row.
    auto with = [](std::vector<uint8_t> head, const std::string& name, std::vector<uint8_t> tail) {
        head.insert(head.end(), name.begin(), name.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<uint8_t> v1_n2 = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> v0_n2 = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    struct row {
        const char* what;
        std::vector<uint8_t> content;
        std::string name;
        bool has_password;
    };
    // A name that can't be read whole gives no name at all, while a wrong version or trailer keeps
    // the name and just clears has_password. For "bo" the right total is 8 + 8 + 2 + 8 = 26. The
    // huge length is the largest 64-bit number: adding the 16 bytes of the head to it would wrap
    // to 15, so it has to be held against the bytes that are left.
    const row rows[] = {
        {"complete", stored_user_bytes("bo"), "bo", true},
        {"empty", {}, "", false},
        {"head only", std::vector<uint8_t>(v1_n2.begin(), v1_n2.begin() + 15), "", false},
        {"name cut short", with(v1_n2, "b", {}), "", false},
        {"huge length", with({1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "bo", {}), "",
         false},
        {"version 0", with(v0_n2, "bo", {26, 0, 0, 0, 0, 0, 0, 0}), "bo", false},
        {"wrong trailer", with(v1_n2, "bo", {27, 0, 0, 0, 0, 0, 0, 0}), "bo", false},
        {"no trailer", with(v1_n2, "bo", {}), "bo", false},
    };
    for (const auto& r : rows) {
        stored_user read = parse_stored_user(r.content);
        EXPECT_EQ(read.name, r.name) << r.what;
        EXPECT_EQ(read.has_password, r.has_password) << r.what;
    }
}

TEST(snapshot_stem_test, keeps_plain_names_and_encodes_names_that_could_leave_the_folder) {
    // Dots are encoded when they make up the whole name; in "../evil" encoding the slash is enough
    // to keep the path inside the folder. The last row passes its length, 3, because a string
    // built from the bare literal would end at the zero byte.
    const std::pair<std::string, std::string> rows[] = {
        {"ann.lee+box@example.com", "ann.lee+box@example.com"},
        {"../evil", "..%2Fevil"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"a%2Fb", "a%252Fb"},  // never the same stem as "a/b"
        {".", "%2E"},
        {"..", "%2E%2E"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& [user, stem] : rows) EXPECT_EQ(snapshot_stem(user), stem) << user;
    EXPECT_EQ(snapshot_file_name("../evil"), "..%2Fevil.bin");
}

// A listing as the object-store client hands it over: ranges into the text.
struct listing_fixture {
    std::string text;
    openstack::object_list list;

    // Appends a space and the value and returns the value's range. On an empty text "docs/" gets 1
    // to 6. The space keeps a real value from starting at 0, so {0, 0} can stand for an empty one.
    json::range add(const std::string& value) {
        if (value.empty()) return {0, 0};
        const uint32_t begin = static_cast<uint32_t>(text.size()) + 1;
        text += " " + value;
        return {begin, begin + static_cast<uint32_t>(value.size())};
    }
    void object(const std::string& name, const std::string& bytes, const std::string& hash) {
        openstack::object_entry entry;
        entry.name = add(name);
        entry.bytes = add(bytes);
        entry.hash = add(hash);
        list.objects.push_back(entry);
    }
    // The text pointer is set here and not in object(), since appending may move the string's
    // buffer. The ranges are offsets and survive such a move.
    listing_page read(size_t strip) {
        list.text = text.c_str();
        return read_listing_page(list, strip);
    }
};

TEST(folder_listing_test, strips_the_folder_path_decodes_names_and_splits_hashes) {
    listing_fixture f;
    f.object("docs/", "0", "d41d8cd98f00b204e9800998ecf8427e");
    f.object("docs/a.txt", "12", "0123456789abcdef00112233445566ff");
    f.object("docs/r\\u00e9sum\\u00e9.txt", "7", "");
    // Sizes that don't fit or don't parse become 0 without failing the page: this one is 2^63, the
    // next is the largest that fits, and "x12" further down is no number.
    f.object("docs/big", "9223372036854775808", "short");  // one more than the size column holds
    f.object("docs/max", "9223372036854775807", "");
    f.object("docs/odd", "x12", "0123456789abcdef00112233445566fg");
    // Strips 5 characters, the length of "docs/". The folder's own object is then left with an
    // empty path and is not listed, but it still counts as an entry: six entries, five paths.
    listing_page page = f.read(5);
    EXPECT_TRUE(page.ok);
    EXPECT_EQ(page.entries, 6u);
    // The last name keeps its folder path although the listed paths lose theirs.
    EXPECT_EQ(page.last_name, "docs/odd");
    std::vector<std::string> paths;
    std::vector<int64_t> sizes;
    std::vector<content_hash> hashes;
    page.listed.for_each([&](std::string_view path, int64_t size, const content_hash& hash) {
        paths.emplace_back(path);
        sizes.push_back(size);
        hashes.push_back(hash);
    });
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "r\xc3\xa9sum\xc3\xa9.txt", "big", "max", "odd"}));
    EXPECT_EQ(sizes, (std::vector<int64_t>{12, 7, 0, INT64_MAX, 0}));
    ASSERT_EQ(hashes.size(), 5u);
    // The first 16 hex digits of the text are the second argument and the last 16 the first.
    EXPECT_EQ(hashes[0], content_hash(0x00112233445566ffull, 0x0123456789abcdefull));
    // An empty hash, one that is too short and one with a letter outside the hex digits all read
    // as zero, and their entries stay in the listing.
    EXPECT_EQ(hashes[1], content_hash(0, 0));
    EXPECT_EQ(hashes[2], content_hash(0, 0));
    EXPECT_EQ(hashes[4], content_hash(0, 0));
}

TEST(folder_listing_test, a_failed_request_gives_an_empty_page_that_is_not_ok) {
    // A default-constructed list stands in for the failed request. The page must say it is not ok,
    // because an empty page that is ok would mean the end of the listing.
    openstack::object_list failed;
    listing_page page = read_listing_page(failed, 0);
    EXPECT_FALSE(page.ok);
    EXPECT_TRUE(page.listed.empty());
}

}  // namespace
}  // namespace qv
