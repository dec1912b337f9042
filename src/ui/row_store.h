// The rows of one kind (the folder rows or the file rows) of a listed folder,
// in listing order: their columns, a lookup from id to row, one selection bit
// per row and the rows marked for removal. The folder viewmodel keeps one
// store per kind and shares it read-only with its view, so that the rows of a
// large folder exist once.
//
// `Columns` is a struct of index-aligned vectors, `ids` (std::vector<int>)
// among them, with
//   using record = ...;                  one row's values, `id` among them
//   void insert(size_t row, record r);   puts r's values into every column
//   template <class F> void each(F f);   calls f on every column, ids included
// so that inserting and erasing name each column once.
//
// Removal is in two steps: mark_removed takes a row out of the lookup and the
// selection at once, and compact takes every marked row out of the columns in
// one pass, so that a batch of removals costs one pass over the columns, not
// one per row. Until then a marked row keeps its values (a view still shows
// it until it has told its removal) and position_of still places it.
//
// Not thread-safe: one thread changes it (the GUI thread once it is shown);
// a store may be made on another thread and handed over whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tree_assert.h"

namespace qv {

// Takes the rows `gone` (ascending, each below column.size()) out of the
// column: the rows between two of them move up as one run.
template <typename Column>
void erase_rows(Column& column, const std::vector<int>& gone) {
    if (gone.empty()) return;
    auto to = column.begin() + gone.front();
    for (size_t k = 0; k < gone.size(); ++k) {
        const auto from = column.begin() + gone[k] + 1;
        const auto end = k + 1 < gone.size() ? column.begin() + gone[k + 1] : column.end();
        to = std::move(from, end, to);
    }
    column.erase(to, column.end());
}

template <typename T, typename Value>
void insert_at(std::vector<T>& column, size_t row, Value&& value) {
    column.insert(column.begin() + static_cast<std::ptrdiff_t>(row), std::forward<Value>(value));
}

template <typename Columns>
class row_store {
public:
    using record = typename Columns::record;
    using id_rows = std::vector<std::pair<int, int>>;  // (id, row), ascending by id

    row_store() = default;
    // Takes over listed columns: none selected, none marked.
    explicit row_store(Columns columns)
        : columns_(std::move(columns)), flags_(columns_.ids.size(), 0) {}

    size_t size() const { return columns_.ids.size(); }
    const Columns& columns() const { return columns_; }
    // For the values of listed rows that are no part of their place (names,
    // states, sizes): neither `ids` nor a column's length may change through it.
    Columns& cells() { return columns_; }
    int id(size_t row) const { return columns_.ids[row]; }
    // In range and not marked for removal.
    bool live(size_t row) const { return row < size() && !(flags_[row] & marked_bit); }
    record at(size_t row) const { return columns_.at(row); }

    // ---- lookup ---------------------------------------------------------------
    // The row of a listed id (marked rows are no longer listed), or -1.
    int row_of(int id) const {
        const int row = position_of(id);
        return row >= 0 && (flags_[static_cast<size_t>(row)] & marked_bit) ? -1 : row;
    }
    // The row of the id, marked or not, or -1.
    int position_of(int id) const {
        const id_rows& table = by_id();
        const auto found = find_id(table.begin(), table.end(), id);
        return found == table.end() || found->first != id ? -1 : found->second;
    }
    // Calls f(k, row) for each listed ids[k], in the order of `ids`, which
    // must be ascending: one forward walk of the lookup.
    template <typename F>
    void for_each_listed(const std::vector<int>& ids, F f) const {
        const id_rows& table = by_id();
        auto from = table.begin();
        for (size_t k = 0; k < ids.size(); ++k) {
            from = find_id(from, table.end(), ids[k]);
            if (from == table.end()) return;
            if (from->first == ids[k] && !(flags_[static_cast<size_t>(from->second)] & marked_bit)) f(k, from->second);
        }
    }

    // ---- selection ------------------------------------------------------------
    bool selected(size_t row) const { return row < flags_.size() && (flags_[row] & selected_bit); }
    int selected_count() const { return selected_count_; }
    void set_selected(size_t row, bool on) {
        if (selected(row) == on) return;
        selected_count_ += on ? 1 : -1;
        flags_[row] = static_cast<uint8_t>(on ? flags_[row] | selected_bit : flags_[row] & ~selected_bit);
    }
    // Every row but the marked ones.
    void select_all(bool on) {
        for (uint8_t& flags : flags_)
            flags = static_cast<uint8_t>(on && !(flags & marked_bit) ? flags | selected_bit : flags & ~selected_bit);
        selected_count_ = on ? static_cast<int>(size() - marked_.size()) : 0;
    }
    // The listed ids among `ids` (any order) selected or deselected.
    void set_selected_ids(std::vector<int> ids, bool on) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for_each_listed(ids, [&](size_t, int row) { set_selected(static_cast<size_t>(row), on); });
    }
    // The first selected row, or -1.
    int first_selected() const {
        for (size_t row = 0; row < flags_.size(); ++row)
            if (flags_[row] & selected_bit) return static_cast<int>(row);
        return -1;
    }
    // The selected rows, ascending; none is selected afterwards.
    std::vector<int> take_selected() {
        std::vector<int> rows;
        for (size_t row = 0; row < flags_.size(); ++row)
            if (flags_[row] & selected_bit) rows.push_back(static_cast<int>(row));
        select_all(false);
        return rows;
    }

    // ---- structure ------------------------------------------------------------
    // Inserts before `row` (size() appends), unselected. No row may be marked.
    void insert(size_t row, record r) {
        QV_TREE_ASSERT(marked_.empty() && row <= size(), "row_store::insert", __FILE__);
        const int id = r.id;
        const bool exact = index_exact();
        columns_.insert(row, std::move(r));
        insert_at(flags_, row, uint8_t{0});
        if (!exact) return by_id_.clear();
        // Branch-free, so that the pass over a large folder's lookup vectorizes.
        const int at = static_cast<int>(row);
        for (auto& entry : by_id_) entry.second += entry.second >= at ? 1 : 0;
        by_id_.insert(find_id(by_id_.begin(), by_id_.end(), id), {id, static_cast<int>(row)});
    }
    // The row leaves the lookup and the selection now and the columns at the next compact.
    void mark_removed(size_t row) {
        QV_TREE_ASSERT(live(row), "row_store::mark_removed", __FILE__);
        set_selected(row, false);
        flags_[row] |= marked_bit;
        marked_.push_back(static_cast<int>(row));
    }
    bool has_marked() const { return !marked_.empty(); }
    // The marked rows, ascending.
    const std::vector<int>& marked_rows() {
        std::sort(marked_.begin(), marked_.end());
        return marked_;
    }
    // Takes the marked rows out of every column, the selection and the lookup.
    void compact() {
        if (marked_.empty()) return;
        const std::vector<int>& gone = marked_rows();
        if (index_exact()) erase_from_index(gone);
        columns_.each([&gone](auto& column) { erase_rows(column, gone); });
        erase_rows(flags_, gone);
        marked_.clear();
    }

    // The invariants below hold (tests, diagnostics).
    bool consistent() const;
    // The lookup needs no rebuild before its next use.
    bool lookup_exact() const { return index_exact(); }

private:
    // The lookup holds (ids[r], r) for every row r, marked rows included,
    // ascending by id, or it is empty (out of date, rebuilt on first use): it
    // is exact exactly when its length is the number of rows. Ids are unique
    // among the rows.
    bool index_exact() const { return by_id_.size() == size(); }
    const id_rows& by_id() const {
        if (index_exact()) return by_id_;
        by_id_.clear();
        by_id_.reserve(size());
        for (size_t row = 0; row < size(); ++row) by_id_.emplace_back(columns_.ids[row], static_cast<int>(row));
        std::sort(by_id_.begin(), by_id_.end());
        return by_id_;
    }
    static id_rows::const_iterator find_id(id_rows::const_iterator from, id_rows::const_iterator end, int id) {
        return std::lower_bound(from, end, id, [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
    }
    static id_rows::iterator find_id(id_rows::iterator from, id_rows::iterator end, int id) {
        return std::lower_bound(from, end, id, [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
    }
    // Every later row moves up by the rows `gone` (ascending) before it: a few
    // rows are searched among per entry; for many, where each row goes is one array.
    void erase_from_index(const std::vector<int>& gone) {
        std::vector<int> new_rows;
        if (gone.size() > 16) {
            new_rows.resize(size());
            int next = 0;
            auto removed = gone.begin();
            for (size_t row = 0; row < size(); ++row) {
                const bool leaves = removed != gone.end() && *removed == static_cast<int>(row);
                if (leaves) ++removed;
                new_rows[row] = leaves ? -1 : next++;
            }
        }
        size_t to = 0;
        for (const auto& entry : by_id_) {
            int row;
            if (!new_rows.empty()) {
                row = new_rows[static_cast<size_t>(entry.second)];
            } else {
                const auto before = std::lower_bound(gone.begin(), gone.end(), entry.second);
                row = before != gone.end() && *before == entry.second
                          ? -1
                          : entry.second - static_cast<int>(before - gone.begin());
            }
            if (row >= 0) by_id_[to++] = {entry.first, row};
        }
        by_id_.resize(to);
    }

    // A byte of flags per row (moved as bytes when rows come and go).
    static constexpr uint8_t selected_bit = 1;
    static constexpr uint8_t marked_bit = 2;

    Columns columns_;
    std::vector<uint8_t> flags_;
    int selected_count_ = 0;  // the rows with selected_bit
    mutable id_rows by_id_;
    std::vector<int> marked_;  // the rows with marked_bit, in the order they were marked until sorted
};

template <typename Columns>
bool row_store<Columns>::consistent() const {
    const size_t rows = size();
    bool aligned = flags_.size() == rows;
    const_cast<Columns&>(columns_).each([&](const auto& column) { aligned = aligned && column.size() == rows; });
    if (!aligned) return false;
    int selected = 0;
    size_t marked = 0;
    for (uint8_t flags : flags_) {
        if ((flags & selected_bit) && (flags & marked_bit)) return false;
        if (flags & ~(selected_bit | marked_bit)) return false;
        selected += flags & selected_bit ? 1 : 0;
        marked += flags & marked_bit ? 1 : 0;
    }
    if (selected != selected_count_ || marked != marked_.size()) return false;
    for (int row : marked_)
        if (row < 0 || static_cast<size_t>(row) >= rows || !(flags_[static_cast<size_t>(row)] & marked_bit)) return false;
    if (!index_exact()) return by_id_.empty();
    std::vector<bool> seen(rows, false);
    for (size_t k = 0; k < by_id_.size(); ++k) {
        const auto& entry = by_id_[k];
        if (k > 0 && by_id_[k - 1].first >= entry.first) return false;
        if (entry.second < 0 || static_cast<size_t>(entry.second) >= rows) return false;
        const auto row = static_cast<size_t>(entry.second);
        if (seen[row] || columns_.ids[row] != entry.first) return false;
        seen[row] = true;
    }
    return true;
}

}  // namespace qv
