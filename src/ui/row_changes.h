// What a listing given again changes in the rows of one kind that a view
// shows: the rows that went, the rows that came and the rows that stayed with
// other values. A row stays when its id is in both lists and the rows that
// stay keep their order (the longest such run of rows; any other row with an
// id of both lists, a row whose rename moved it past others, goes and comes),
// so that a view can remove, insert and repaint only these and leave every
// other row, and whatever the user has open or selected there, as it is.
//
// Cost: one pass over both lists when their ids are the same, as a relist of
// an unchanged folder has them; otherwise a look-up of each earlier row among
// the new ones (an array by id where the ids are dense) and, only when rows
// changed places, a longest ascending run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace qv {

struct row_changes {
    std::vector<int> gone;  // rows of the earlier list, ascending
    // Rows of the new list, as runs (first row, count), ascending: a listing
    // that brings a large folder's rows at once is one run, not a row each.
    std::vector<std::pair<int, int>> come;
    std::vector<int> changed;  // rows of the new list that stayed with other values, ascending

    bool none() const { return gone.empty() && come.empty() && changed.empty(); }
};

// The earlier rows (indexes into `to`) that stay: the longest run whose new
// rows ascend (-1: not listed any more). `to` ascends as a rule; the run is
// looked for only when it does not.
inline std::vector<char> rows_kept_in_order(const std::vector<int>& to) {
    std::vector<char> kept(to.size(), 0);
    int last = -1;
    bool ascending = true;
    for (size_t r = 0; r < to.size() && ascending; ++r) {
        if (to[r] < 0) continue;
        ascending = to[r] > last;
        last = to[r];
    }
    if (ascending) {
        for (size_t r = 0; r < to.size(); ++r) kept[r] = to[r] >= 0;
        return kept;
    }
    // Patience sorting: tails[k] is the earlier row ending the best run of length k + 1 found so far.
    std::vector<int> tails, before(to.size(), -1);
    for (size_t r = 0; r < to.size(); ++r) {
        if (to[r] < 0) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), to[r],
                                         [&to](int row, int value) { return to[static_cast<size_t>(row)] < value; });
        if (at != tails.begin()) before[r] = *(at - 1);
        if (at == tails.end())
            tails.push_back(static_cast<int>(r));
        else
            *at = static_cast<int>(r);
    }
    for (int r = tails.empty() ? -1 : tails.back(); r >= 0; r = before[static_cast<size_t>(r)])
        kept[static_cast<size_t>(r)] = 1;
    return kept;
}

// The row of each of `ids` in `now`, -1 where it is not listed. A few ids
// against many listed rows (a folder's first listing over its placeholder)
// are looked up from the listed side, one pass over it searching the few;
// ids that are dense enough (a large folder's, as a rule) are placed through
// an array by id, one pass each way; others through the store's lookup.
template <typename Store>
std::vector<int> new_rows_of(const std::vector<int>& ids, const Store& now) {
    const std::vector<int>& listed = now.columns().ids;
    std::vector<int> to(ids.size(), -1);
    if (ids.size() * 8 < listed.size()) {
        std::vector<std::pair<int, int>> few;  // (id, earlier row), by id
        few.reserve(ids.size());
        for (size_t r = 0; r < ids.size(); ++r) few.emplace_back(ids[r], static_cast<int>(r));
        std::sort(few.begin(), few.end());
        if (few.empty()) return to;
        for (size_t n = 0; n < listed.size(); ++n) {
            const auto at = std::lower_bound(few.begin(), few.end(), std::make_pair(listed[n], -1));
            for (auto k = at; k != few.end() && k->first == listed[n]; ++k)
                to[static_cast<size_t>(k->second)] = static_cast<int>(n);
        }
        return to;
    }
    int highest = -1;
    bool dense = true;
    for (int id : listed) {
        dense = dense && id >= 0;
        highest = std::max(highest, id);
    }
    if (dense && static_cast<size_t>(highest) <= 4 * (ids.size() + listed.size()) + 1024) {
        std::vector<int> row_by_id(static_cast<size_t>(highest) + 1, -1);
        for (size_t n = 0; n < listed.size(); ++n) row_by_id[static_cast<size_t>(listed[n])] = static_cast<int>(n);
        for (size_t r = 0; r < ids.size(); ++r)
            if (ids[r] >= 0 && ids[r] <= highest) to[r] = row_by_id[static_cast<size_t>(ids[r])];
        return to;
    }
    for (size_t r = 0; r < ids.size(); ++r) to[r] = now.position_of(ids[r]);
    return to;
}

// `same(earlier_row, new_row)` tells whether a row that stays shows the same values.
template <typename Store, typename Same>
row_changes compare_rows(const Store& earlier, const Store& now, Same same) {
    row_changes out;
    const auto& earlier_ids = earlier.columns().ids;
    const auto& ids = now.columns().ids;
    if (earlier_ids == ids) {
        for (size_t r = 0; r < ids.size(); ++r)
            if (!same(r, r)) out.changed.push_back(static_cast<int>(r));
        return out;
    }
    const std::vector<int> to = new_rows_of(earlier_ids, now);
    const std::vector<char> kept = rows_kept_in_order(to);
    std::vector<char> stays(ids.size(), 0);
    for (size_t r = 0; r < to.size(); ++r) {
        if (!kept[r]) {
            out.gone.push_back(static_cast<int>(r));
            continue;
        }
        const auto n = static_cast<size_t>(to[r]);
        stays[n] = 1;
        if (!same(r, n)) out.changed.push_back(to[r]);
    }
    for (size_t n = 0; n < ids.size(); ++n) {
        if (stays[n]) continue;
        if (!out.come.empty() && out.come.back().first + out.come.back().second == static_cast<int>(n))
            ++out.come.back().second;
        else
            out.come.emplace_back(static_cast<int>(n), 1);
    }
    return out;
}

}  // namespace qv
