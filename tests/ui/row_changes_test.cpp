// What a listing given again changes in the rows shown, from the ids alone:
// the three ways rows are matched (the same ids, a few ids among many, ids
// placed by an array or by the store's lookup) answer alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "ui/row_changes.h"

namespace qv {
namespace {

// The part of a row store that the comparison reads.
struct listed_ids {
    struct columns_t {
        std::vector<int> ids;
    } cols;
    const columns_t& columns() const { return cols; }
    int position_of(int id) const {
        const auto at = std::find(cols.ids.begin(), cols.ids.end(), id);
        return at == cols.ids.end() ? -1 : static_cast<int>(at - cols.ids.begin());
    }
};

std::vector<int> ids_from(int first, int count, int step = 1) {
    std::vector<int> ids(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) ids[static_cast<size_t>(k)] = first + k * step;
    return ids;
}

std::vector<int> without(std::vector<int> ids, int id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    return ids;
}

std::vector<int> with(std::vector<int> ids, std::vector<int> more) {
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
}

using runs = std::vector<std::pair<int, int>>;

TEST(row_changes, a_listing_given_again_tells_the_rows_that_went_came_and_changed) {
    const struct {
        const char* what;
        std::vector<int> earlier, now;
        std::vector<int> gone;
        runs come;
        std::vector<int> changed;
    } cases[] = {
        {"the same rows", {4, 7, 9}, {4, 7, 9}, {}, {}, {}},
        {"a first listing over nothing", {}, ids_from(0, 100), {}, {{0, 100}}, {}},
        {"a few shown rows among many listed", {5, 50}, ids_from(0, 100), {}, {{0, 5}, {6, 44}, {51, 49}}, {}},
        {"a few shown rows, one gone, among many", {5, 1000}, ids_from(0, 100), {1}, {{0, 5}, {6, 94}}, {}},
        {"a placeholder row given way to the listing", {-1}, ids_from(0, 40), {0}, {{0, 40}}, {}},
        {"a row moved past others", {1, 2, 3}, {3, 1, 2}, {2}, {{0, 1}}, {}},
        {"dense ids: one gone, one come", ids_from(0, 100), with(without(ids_from(0, 100), 50), {100}), {50},
         {{99, 1}}, {}},
        {"sparse ids: one gone, one come", ids_from(1000000, 30, 100000), with(without(ids_from(1000000, 30, 100000), 1500000), {7}),
         {5}, {{29, 1}}, {}},
        {"a row whose value changed", {4, 7, 9}, {4, 7, 9}, {}, {}, {1}},
        {"a row whose value changed among rows that came", {7}, ids_from(0, 10), {}, {{0, 7}, {8, 2}}, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const listed_ids earlier{{c.earlier}}, now{{c.now}};
        // Id 7 shows another value after the listing.
        const row_changes got = compare_rows(earlier, now, [&](size_t e, size_t n) {
            return earlier.cols.ids[e] == now.cols.ids[n] && (now.cols.ids[n] != 7 || c.changed.empty());
        });
        EXPECT_EQ(got.gone, c.gone);
        EXPECT_EQ(got.come, c.come);
        EXPECT_EQ(got.changed, c.changed);
    }
}

}  // namespace
}  // namespace qv
