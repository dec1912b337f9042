// The packed listing gives back every entry as it was pushed, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "packed_listing.h"

namespace qv {
namespace {

using entry = std::tuple<std::string, int64_t, content_hash>;

// Collects the listing through the three-argument callback. Each path is copied into a string of
// its own, since a string_view does not own its text and the vector outlives the call.
std::vector<entry> read_back(const packed_listing& listing) {
    std::vector<entry> out;
    listing.for_each([&](std::string_view path, int64_t size, const content_hash& hash) {
        out.emplace_back(std::string(path), size, hash);
    });
    return out;
}

TEST(packed_listing, gives_back_every_entry_in_order_whatever_it_shares_with_the_one_before) {
    const uint64_t all = std::numeric_limits<uint64_t>::max();
    const int64_t largest = std::numeric_limits<int64_t>::max();
    const std::string beyond_a_chunk(300 * 1024, 'x');
    // Neighbours are chosen for what their paths have in common: all of it, a prefix only, a
    // prefix and more, or nothing. The sizes 127, 128 and 16384 lie at the edges of 7 and 14 bits,
    // and the hashes mix zero and all-ones halves.
    const std::vector<entry> entries{
        {"", 0, {0, 0}},
        {"a/b.txt", 1, {1, 2}},
        {"a/b.txt", 127, {all, all}},   // the same again
        {"a/b", 128, {0, all}},          // a prefix of the one before
        {"a/bc/d\xc3\xa9", largest, {all, 0}},
        {std::string("nul\0in it", 9), 16384, {7, 7}},
        {"z", 2, {0, 0}},                // nothing shared
        {beyond_a_chunk, 3, {3, 3}},     // longer than a chunk
        {beyond_a_chunk + "y", 4, {4, 4}},
        {"after", 5, {5, 5}},
    };
    packed_listing listing;
    for (const auto& [path, size, hash] : entries) listing.push_back(path, size, hash);
    EXPECT_EQ(listing.size(), entries.size());
    EXPECT_EQ(read_back(listing), entries);
    EXPECT_EQ(read_back(listing), entries) << "reading leaves it as it was";
}

TEST(packed_listing, a_negative_size_is_kept_as_zero) {
    packed_listing listing;
    listing.push_back("a", -5, {1, 1});
    // The negative size changes only itself: the path and hash of the same entry come back as
    // pushed.
    EXPECT_EQ(read_back(listing), (std::vector<entry>{{"a", 0, {1, 1}}}));
}

TEST(packed_listing, a_time_of_change_comes_back_with_its_entry_only) {
    packed_listing listing;
    const int64_t largest = std::numeric_limits<int64_t>::max();
    listing.push_back("a", 0, {1, 2}, 0xfedcba9876543210ull);
    // Pushed without a time between two entries that have one, so it must read as 0 and not take
    // over the time before it. The first time has its top bit set and the sizes reach the largest
    // int64_t, so neither value may lose a bit to the other.
    listing.push_back("ab", largest, {3, 4});
    listing.push_back("b", largest, {5, 6}, 7);
    std::vector<std::pair<int64_t, uint64_t>> read;
    listing.for_each([&](std::string_view, int64_t size, const content_hash&, uint64_t modified) {
        read.emplace_back(size, modified);
    });
    EXPECT_EQ(read, (std::vector<std::pair<int64_t, uint64_t>>{{0, 0xfedcba9876543210ull}, {largest, 0}, {largest, 7}}));
    // The callback without a time reads the same listing and must still step over the stored times
    // correctly.
    EXPECT_EQ(read_back(listing), (std::vector<entry>{{"a", 0, {1, 2}}, {"ab", largest, {3, 4}}, {"b", largest, {5, 6}}}));
}

TEST(packed_listing, many_entries_fill_several_chunks_and_clear_frees_them) {
    packed_listing listing;
    std::vector<entry> entries;
    for (int i = 0; i < 50000; ++i) {
        // The folder number changes with each entry, so neighbouring paths have only "folder " in
        // common and the listing stays large enough to need several chunks.
        entries.emplace_back("folder " + std::to_string(i % 7) + "/file-" + std::to_string(i), 1000 + i,
                             content_hash{static_cast<uint64_t>(i) + 1, static_cast<uint64_t>(i) * 31});
        // These names refer into the vector, so they are used before the next emplace_back can
        // move its elements.
        const auto& [path, size, hash] = entries.back();
        listing.push_back(path, size, hash);
    }
    EXPECT_GT(listing.memory_bytes(), 2u * 256 * 1024);
    EXPECT_EQ(read_back(listing), entries);

    listing.clear();
    EXPECT_TRUE(listing.empty());
    EXPECT_EQ(listing.memory_bytes(), 0u);
    EXPECT_TRUE(read_back(listing).empty());
    // A cleared listing must be usable again, with nothing of the old entries in front of the new
    // one.
    listing.push_back("again", 1, {1, 1});
    EXPECT_EQ(read_back(listing), (std::vector<entry>{{"again", 1, {1, 1}}}));
}

TEST(packed_listing, pages_appended_read_as_one_listing_and_take_only_their_bytes) {
    // Page by page as the store lists them: a page's first path shares a
    // prefix with the last of the page before, which its coding never used.
    std::vector<entry> entries;
    packed_listing whole;
    for (int page = 0; page < 4; ++page) {
        packed_listing next;
        for (int i = 0; i < 9000; ++i) {
            // The numbering runs on across pages, so the part changes inside a page, at 5000 for
            // instance, and not where a page of 9000 ends.
            const int n = page * 9000 + i;
            entries.emplace_back("folder/part " + std::to_string(n / 5000) + "/file-" + std::to_string(100000 + n), n,
                                 content_hash{static_cast<uint64_t>(n), 1});
            const auto& [path, size, hash] = entries.back();
            next.push_back(path, size, hash);
        }
        // Both sizes are taken before the append, because it empties next and changes whole.
        const size_t page_bytes = next.memory_bytes();
        const size_t before = whole.memory_bytes();
        whole.append(std::move(next));
        EXPECT_TRUE(next.empty());
        EXPECT_LT(whole.memory_bytes() - before, page_bytes) << "the last chunk's spare room is let go";
    }
    // An empty page must add no entry and must not disturb what the next push is coded against.
    whole.append(packed_listing());
    EXPECT_EQ(whole.size(), entries.size());
    EXPECT_EQ(read_back(whole), entries);
    // An entry pushed after the pages is coded against the last of them.
    whole.push_back("folder/part 7/file-999999", 1, {2, 2});
    entries.emplace_back("folder/part 7/file-999999", 1, content_hash{2, 2});
    EXPECT_EQ(read_back(whole), entries);
}

}  // namespace
}  // namespace qv
