// The rows of one listed folder as a folder view keeps them: a sequence in
// display order, cut into blocks of a few hundred rows, with an index from
// row id to block. Access by position, insertion and removal cost about the
// same in a folder of 100,000 rows as in one of 1,000 (a binary search over
// the block starts and a move inside one block), where one vector would move
// every later row; the position of an id costs a binary search of the id
// index and a scan of its block. The id index is one sorted array, no
// allocation per row. Ids are unique within one sequence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qv {

template <typename Row>  // Row has an int32_t `id`
class row_blocks {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const Row& operator[](size_t i) const {
        const auto at = locate(i);
        return blocks_[at.first]->rows[at.second];
    }
    Row& operator[](size_t i) {
        const auto at = locate(i);
        return blocks_[at.first]->rows[at.second];
    }

    void assign(const std::vector<Row>& rows) {
        clear();
        for (size_t from = 0; from < rows.size(); from += block_rows) {
            auto b = std::make_unique<block>();
            b->index = blocks_.size();
            b->rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(from),
                           rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), from + block_rows)));
            for (const Row& row : b->rows) by_id_.emplace_back(row.id, b.get());
            blocks_.push_back(std::move(b));
        }
        std::sort(by_id_.begin(), by_id_.end(),
                  [](const id_entry& x, const id_entry& y) { return x.first < y.first; });
        size_ = rows.size();
        valid_ = 0;
    }

    void clear() {
        blocks_.clear();
        starts_.clear();
        by_id_.clear();
        size_ = 0;
        valid_ = 0;
    }

    // Inserts before position i; i == size() appends.
    void insert(size_t i, Row row) {
        if (blocks_.empty()) {
            auto b = std::make_unique<block>();
            blocks_.push_back(std::move(b));
        }
        std::pair<size_t, size_t> at =
            i == size_ ? std::make_pair(blocks_.size() - 1, blocks_.back()->rows.size()) : locate(i);
        block& b = *blocks_[at.first];
        set_block(row.id, &b);
        b.rows.insert(b.rows.begin() + static_cast<std::ptrdiff_t>(at.second), std::move(row));
        ++size_;
        valid_ = std::min(valid_, at.first + 1);
        if (b.rows.size() > 2 * block_rows) split(at.first);
    }

    void erase(size_t i) {
        const auto at = locate(i);
        block& b = *blocks_[at.first];
        auto found = entry_of(b.rows[at.second].id);
        if (found != by_id_.end() && found->first == b.rows[at.second].id && found->second == &b) by_id_.erase(found);
        b.rows.erase(b.rows.begin() + static_cast<std::ptrdiff_t>(at.second));
        --size_;
        if (b.rows.empty()) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(at.first));
            renumber(at.first);
            valid_ = std::min(valid_, at.first);
        } else {
            valid_ = std::min(valid_, at.first + 1);
        }
    }

    // The position of the row with this id, or -1.
    int position_of(int32_t id) const {
        auto found = entry_of(id);
        if (found == by_id_.end() || found->first != id) return -1;
        const block& b = *found->second;
        refresh(b.index + 1);
        for (size_t k = 0; k < b.rows.size(); ++k)
            if (b.rows[k].id == id) return static_cast<int>(starts_[b.index] + k);
        return -1;
    }

    std::vector<Row> to_vector() const {
        std::vector<Row> out;
        out.reserve(size_);
        for (const auto& b : blocks_) out.insert(out.end(), b->rows.begin(), b->rows.end());
        return out;
    }

private:
    static constexpr size_t block_rows = 256;

    struct block {
        std::vector<Row> rows;
        size_t index = 0;  // in blocks_
    };

    // Makes starts_ exact for the blocks below `upto`.
    void refresh(size_t upto) const {
        upto = std::min(upto, blocks_.size());
        if (starts_.size() != blocks_.size()) starts_.resize(blocks_.size());
        for (size_t b = valid_; b < upto; ++b) starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1]->rows.size();
        valid_ = std::max(valid_, upto);
    }

    // (block, offset) of position i < size().
    std::pair<size_t, size_t> locate(size_t i) const {
        refresh(blocks_.size());
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), i);
        const size_t b = static_cast<size_t>(after - starts_.begin()) - 1;
        return {b, i - starts_[b]};
    }

    void split(size_t b) {
        auto second = std::make_unique<block>();
        std::vector<Row>& rows = blocks_[b]->rows;
        const auto half = rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2);
        second->rows.assign(std::make_move_iterator(half), std::make_move_iterator(rows.end()));
        rows.erase(half, rows.end());
        for (const Row& row : second->rows) set_block(row.id, second.get());
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(second));
        renumber(b + 1);
        valid_ = std::min(valid_, b + 1);
    }

    using id_entry = std::pair<int32_t, block*>;

    typename std::vector<id_entry>::iterator entry_of(int32_t id) {
        return std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                [](const id_entry& entry, int32_t key) { return entry.first < key; });
    }
    typename std::vector<id_entry>::const_iterator entry_of(int32_t id) const {
        return std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                [](const id_entry& entry, int32_t key) { return entry.first < key; });
    }
    void set_block(int32_t id, block* b) {
        auto found = entry_of(id);
        if (found != by_id_.end() && found->first == id)
            found->second = b;
        else
            by_id_.insert(found, {id, b});
    }

    void renumber(size_t from) {
        for (size_t b = from; b < blocks_.size(); ++b) blocks_[b]->index = b;
    }

    std::vector<std::unique_ptr<block>> blocks_;
    mutable std::vector<size_t> starts_;  // rows before each block; exact below valid_
    mutable size_t valid_ = 0;
    std::vector<id_entry> by_id_;  // ascending by id
    size_t size_ = 0;
};

}  // namespace qv
