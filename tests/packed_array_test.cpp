/*
 * Checks the packed integer arrays, the text and id maps and the name lists through their public
 * calls, mostly against hand-worked values or a plain vector used as a model. The array tests pin
 * the storage layout as well as the values: width follows the largest value held so far, and the
 * word count follows from size and width. The text_map tests intern names, look them up again, and
 * rebuild a map from stored lengths or from a callback. Lists shared from a growing text_map are
 * then measured together, so that pages held in common count once. Random input uses fixed seeds,
 * so a failure repeats.
 */
#include "packed_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "id_map.h"
#include "text_map.h"

namespace qv {
namespace {

TEST(packed_array, new_array_has_one_bit_and_no_words) {
    packed_array a;
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.max_value(), 1);
    EXPECT_EQ(a.bits(), 1);
    EXPECT_TRUE(a.words().empty());
    a.push_back(0);
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(a.get(0), 0);
    EXPECT_EQ(a.bits(), 1);
    EXPECT_EQ(a.max_value(), 1);
    // The word count is size * bits / 32 + 2, so a single 1-bit element takes 1 / 32 + 2 = 2
    // words, although an array without elements holds none.
    EXPECT_EQ(a.words().size(), 2u);
}

TEST(packed_array, widens_and_keeps_the_exact_word_count) {
    struct step {
        std::vector<int32_t> pushes;
        int bits;
        size_t words;
    };
    // Each word count is pushes * bits / 32 + 2 in integer arithmetic: 1 * 10 / 32 + 2 = 2, then
    // 11 * 3 / 32 + 2 = 3, then 7 * 3 / 32 + 2 = 2. The width is that of the largest push, 10 bits
    // for 1000 and 3 bits for 5 or 6.
    const step cases[] = {
        {{1000}, 10, 2},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 3, 3},  // ten 1-bit elements repacked at width 3
        {{0, 1, 2, 3, 4, 5, 6}, 3, 2},
    };
    for (const step& c : cases) {
        packed_array a;
        for (int32_t v : c.pushes) a.push_back(v);
        EXPECT_EQ(a.bits(), c.bits);
        EXPECT_EQ(a.words().size(), c.words);
        for (size_t i = 0; i < c.pushes.size(); ++i) EXPECT_EQ(a.get(static_cast<int>(i)), c.pushes[i]);
    }
    packed_array hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(i % 2);
    // The elements are all 0 or 1, so the width grows here from the value 100 alone, which needs 7
    // bits. The size stays at 100, giving 100 * 7 / 32 + 2 = 23 words, and the old values must
    // survive the repacking.
    hundred.reserve(100, 0);
    EXPECT_EQ(hundred.bits(), 7);
    EXPECT_EQ(hundred.words().size(), 23u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(hundred.get(i), i % 2);
}

TEST(packed_array, element_straddling_two_words_has_the_stated_bits) {
    packed_array a;
    for (int i = 0; i < 12; ++i) a.push_back(i == 10 ? 7 : (i == 11 ? 0 : 4));
    ASSERT_EQ(a.bits(), 3);
    // Element 10 holds bits 30..32: its two low bits end word 0, its high bit starts word 1.
    EXPECT_EQ(a.words()[0] >> 30, 3u);
    EXPECT_EQ(a.words()[1] & 1u, 1u);
    EXPECT_EQ(a.get(10), 7);
    // 2 is binary 010, so the part in word 0 must become 10 and the part in word 1 must become 0.
    // A set that only added bits would leave the old 7 showing through.
    a.set(10, 2);
    EXPECT_EQ(a.words()[0] >> 30, 2u);
    EXPECT_EQ(a.words()[1] & 1u, 0u);
    EXPECT_EQ(a.get(9), 4);
    EXPECT_EQ(a.get(11), 0);
}

TEST(packed_array, never_narrows) {
    packed_array a;
    a.push_back(1000);
    a.set(0, 0);
    EXPECT_EQ(a.bits(), 10);
    // The maximum is the largest value the array has been asked to hold, not the largest one
    // present, so overwriting 1000 does not lower it.
    EXPECT_EQ(a.max_value(), 1000);
    EXPECT_EQ(a.get(0), 0);
}

TEST(packed_array, increment_widens_only_past_the_maximum) {
    packed_array a;
    a.push_back(1);
    EXPECT_EQ(a.increment(0), 2);
    EXPECT_EQ(a.bits(), 2);
    EXPECT_EQ(a.max_value(), 2);
    a.push_back(0);
    // The second element goes from 0 to 1, which is below the maximum of 2, so the width has no
    // reason to change.
    EXPECT_EQ(a.increment(1), 1);
    EXPECT_EQ(a.bits(), 2);
    EXPECT_EQ(a.get(0), 2);
}

TEST(packed_array, random_writes_leave_every_other_element_alone) {
    std::mt19937 rng(7);
    packed_array a;
    std::vector<int32_t> model;
    for (int step = 0; step < 5000; ++step) {
        // Values stay below 50, at most 6 bits, for the first half and then run up to 30 bits, so
        // a large array is widened in the middle of the run.
        int32_t v = static_cast<int32_t>(rng() % (step < 2500 ? 50 : 1u << 30));
        // The empty check comes first because the other branch takes a remainder by model.size(),
        // which must not be zero.
        if (model.empty() || rng() % 3 == 0) {
            a.push_back(v);
            model.push_back(v);
        } else {
            int i = static_cast<int>(rng() % model.size());
            a.set(i, v);
            model[static_cast<size_t>(i)] = v;
        }
    }
    ASSERT_EQ(a.size(), static_cast<int>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(a.get(static_cast<int>(i)), model[i]) << i;
    EXPECT_EQ(a.words().size(), model.size() * static_cast<size_t>(a.bits()) / 32 + 2);
}

TEST(packed_array64, keeps_values_above_32_bits) {
    packed_array64 a;
    a.push_back(7);
    a.push_back(5000000000LL);
    a.push_back(int64_t(1) << 62);
    EXPECT_EQ(a.get(0), 7);
    EXPECT_EQ(a.get(1), 5000000000LL);
    EXPECT_EQ(a.get(2), int64_t(1) << 62);
    EXPECT_EQ(a.bits(), 63);
    // The 64-bit form counts in words of 64 bits: 3 * 63 / 64 + 2 = 4, with 63 bits needed for
    // 2^62.
    EXPECT_EQ(a.words().size(), 3u * 63 / 64 + 2);
}

TEST(text_map, hands_out_dense_ids_in_order_of_first_appearance) {
    text_map t;
    EXPECT_EQ(t.find("a"), -1);
    EXPECT_EQ(t.intern("b"), 0);
    EXPECT_EQ(t.intern(""), 1);
    EXPECT_EQ(t.intern("a"), 2);
    EXPECT_EQ(t.intern("b"), 0);
    EXPECT_EQ(t.size(), 3);
    // The empty text is a name like the others and has an id of its own, so a failed find is told
    // by -1 and not by an empty result. The two failed lookups leave the size at 3.
    EXPECT_EQ(t.find(""), 1);
    EXPECT_EQ(t.find("ab"), -1);
    EXPECT_EQ(t.size(), 3);
    EXPECT_EQ(t.name(0), "b");
    EXPECT_EQ(t.name(1), "");
    EXPECT_EQ(t.name(2), "a");
    EXPECT_EQ(t.bytes(), "ba");
}

TEST(text_map, finds_every_name_after_growth_and_after_replacement) {
    text_map t;
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(t.intern("name-" + std::to_string(i)), i);
    for (int i = 0; i < 20000; i += 7) ASSERT_EQ(t.find("name-" + std::to_string(i)), i);

    text_map read;
    // The second argument holds the lengths that cut the bytes into names, in id order: 1, 0, 2, 1
    // turn "xyzz" into "x", "", "yz" and "z".
    ASSERT_TRUE(read.replace_names({'x', 'y', 'z', 'z'}, {1, 0, 2, 1}));
    EXPECT_EQ(read.find("x"), 0);
    EXPECT_EQ(read.find(""), 1);
    EXPECT_EQ(read.find("yz"), 2);
    EXPECT_EQ(read.find("z"), 3);
    EXPECT_EQ(read.intern("new"), 4);

    text_map twice;
    // Both lengths cut out "ab". A repeated name would give one text two ids, so the whole
    // replacement is refused and the map is left empty.
    EXPECT_FALSE(twice.replace_names({'a', 'b', 'a', 'b'}, {2, 2}));
    EXPECT_EQ(twice.size(), 0);
}

// Lists taken at page boundaries and between them, each followed by new
// names: every list reads its own names only, and all of them together hold
// the table's pages once and, each, at most one page of its own.
TEST(text_map, lists_taken_as_names_are_added_keep_their_names_and_share_the_full_pages) {
    const auto name_of = [](int i) { return "name-" + std::to_string(i * 7919); };
    constexpr int page = name_page::capacity;
    const int taken_at[] = {0, 1, page - 1, page, page + 1, 3 * page - 5, 3 * page - 5, 5 * page};
    text_map t;
    std::vector<std::shared_ptr<const name_list>> lists;
    int next = 0;
    for (int at : taken_at) {
        for (; next < at; ++next) ASSERT_EQ(t.intern(name_of(next)), next);
        lists.push_back(t.share());
        EXPECT_EQ(lists.back()->size(), at);
    }
    for (; next < 5 * page + 100; ++next) ASSERT_EQ(t.intern(name_of(next)), next);
    EXPECT_EQ(lists[5], lists[6]) << "no new name, the same list";

    std::unordered_set<const void*> counted;
    size_t held = 0;
    for (size_t k = 0; k < lists.size(); ++k) {
        const name_list& list = *lists[k];
        ASSERT_EQ(list.size(), taken_at[k]);
        size_t bytes = 0;
        for (int id = 0; id < list.size(); ++id) {
            ASSERT_EQ(list.name(id), name_of(id)) << "list " << k << " id " << id;
            bytes += list.name(id).size();
        }
        EXPECT_EQ(list.name_bytes(), bytes);
        // The same set goes to each call, so a page already counted for an earlier list adds
        // nothing for a later one.
        held += list.memory_bytes(counted);
    }
    std::unordered_set<const void*> alone;
    const size_t table = t.share()->memory_bytes(alone);
    const size_t one_page = 20 * page;  // the names here are at most 12 bytes, their ends 3
    EXPECT_LE(held, table + lists.size() * one_page)
        << lists.size() << " lists hold " << held << " bytes, the table's pages " << table;
    EXPECT_EQ(t.bytes().size(), t.name_bytes());

    // Read back over several pages, and refused with a name of the first
    // page given again on the last.
    for (const bool twice : {false, true}) {
        text_map read;
        int k = 0;
        const bool read_all = read.replace_names(static_cast<uint64_t>(t.size()), [&](std::string& name) {
            // With twice set, the last name is a copy of the one with id 3, so the repeat shows up
            // only after all the other names have been taken in.
            name = std::string(t.name(twice && k == t.size() - 1 ? 3 : k));
            ++k;
            return true;
        });
        EXPECT_EQ(read_all, !twice);
        EXPECT_EQ(read.size(), twice ? 0 : t.size());
        if (!twice) {
            for (int id = 0; id < t.size(); id += 97) ASSERT_EQ(read.find(name_of(id)), id);
        }
    }
}

TEST(id_map, replaces_ids_and_lists_entries_in_an_order_independent_of_insertion) {
    std::vector<uint64_t> keys;
    // The upper 32 bits hold k, which keeps the keys distinct, and the lower 32 bits hold k + k %
    // 5. Key 0 is among them, so zero must work as a real key.
    for (uint64_t k = 0; k < 3000; ++k) keys.push_back(k * 0x100000001ULL + (k % 5));
    id_map forward;
    for (size_t i = 0; i < keys.size(); ++i) forward.set(keys[i], static_cast<int32_t>(i));
    forward.set(keys[10], 99999);
    EXPECT_EQ(forward.size(), keys.size());
    EXPECT_EQ(forward.find(keys[10]), 99999);
    EXPECT_EQ(forward.find(keys[11]), 11);
    // Below 2^32 the only key is 0, so this one is surely absent.
    EXPECT_EQ(forward.find(12345678), -1);

    std::vector<std::pair<uint64_t, int32_t>> listed;
    forward.for_each([&](uint64_t k, int32_t id) { listed.emplace_back(k, id); });
    id_map reread;
    // This map is sized up front while the first one grew as it was filled, so the order may
    // depend neither on insertion nor on how the room was gained.
    reread.reserve(listed.size());
    std::vector<std::pair<uint64_t, int32_t>> shuffled = listed;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (const auto& e : shuffled) reread.set(e.first, e.second);
    std::vector<std::pair<uint64_t, int32_t>> relisted;
    reread.for_each([&](uint64_t k, int32_t id) { relisted.emplace_back(k, id); });
    EXPECT_EQ(relisted, listed);
}

}  // namespace
}  // namespace qv
