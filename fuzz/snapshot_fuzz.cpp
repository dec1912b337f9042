// Feeds arbitrary bytes to the tree snapshot reader, whole and in pieces. A
// usable snapshot must answer every query without fault and write out content
// that reads back to the same bytes; anything else must come back as an empty
// tree. Read in pieces (their size taken from the last byte), the verdict and
// the tree must be those of the whole read; from a source that stops half-way
// through what it promised, nothing the whole read refuses. A usable tree's
// lookups by name lead only to entries of that folder and name.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/piece_source.h"
#include "tree_snapshot.h"

namespace {

// Hands over pieces of one size, and nothing from stop_at on.
class stopping_source : public qv::piece_source {
public:
    stopping_source(const uint8_t* data, size_t size, size_t piece_size, size_t stop_at)
        : data_(data), size_(size), piece_size_(piece_size), stop_at_(stop_at) {}
    uint64_t left() const override { return size_ - at_; }
    qv::piece next() override {
        const size_t n = std::min({piece_size_, size_ - at_, stop_at_ > at_ ? stop_at_ - at_ : size_t(0)});
        if (n == 0) return {};
        piece_.assign(data_ + at_, data_ + at_ + n);  // exact size: a read past it is caught
        at_ += n;
        return {piece_.data(), piece_.size()};
    }

private:
    const uint8_t* data_;
    size_t size_, piece_size_, stop_at_;
    size_t at_ = 0;
    std::vector<uint8_t> piece_;
};

void check_empty(const qv::directory& tree) {
    if (!tree.empty() || tree.size_on_disk() != 316) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool usable = false;
    std::unique_ptr<qv::directory> tree = qv::read_snapshot(data, size, &usable);
    const size_t piece_size = size == 0 ? 1 : 1 + data[size - 1] % 64;

    bool in_pieces = false;
    stopping_source pieces(data, size, piece_size, size);
    std::unique_ptr<qv::directory> piecewise = qv::read_snapshot(pieces, &in_pieces);
    if (in_pieces != usable) std::abort();

    bool stopped = false;
    stopping_source short_source(data, size, piece_size, size / 2);
    std::unique_ptr<qv::directory> cut = qv::read_snapshot(short_source, &stopped);
    // Only a snapshot whose trailer comes before the stop can be taken: what
    // follows its trailer is never read.
    if (stopped && !usable) std::abort();
    if (!stopped) check_empty(*cut);

    if (!usable) {
        check_empty(*tree);
        check_empty(*piecewise);
        return 0;
    }
    for (int f = 0; f < tree->folder_count() && f < 256; ++f) {
        tree->list_directory_columns(f);
        tree->list_file_columns(f);
        tree->encoded_path_from_dir(f);
        tree->folder_empty(f);
    }
    // A name lookup leads to an entry of that folder and name, never to another.
    for (int f = 0; f < tree->folder_count() && f < 256; ++f) {
        const int found = tree->dir_from_name(tree->parent_folder(f), tree->folder_name(f));
        if (found >= 0 && (tree->parent_folder(found) != tree->parent_folder(f) ||
                           tree->folder_name_id(found) != tree->folder_name_id(f)))
            std::abort();
    }
    for (int f = 0; f < tree->file_count() && f < 256; ++f) {
        tree->encoded_path_from_file(f);
        const int found = tree->file_from_name(tree->file_parent(f), tree->file_name(f));
        if (found >= 0 && (tree->file_parent(found) != tree->file_parent(f) ||
                           tree->file_name_id(found) != tree->file_name_id(f)))
            std::abort();
    }
    tree->expand({0}, {}, [](int) { return true; });

    std::vector<uint8_t> written = qv::write_snapshot(*tree);
    bool again = false;
    std::unique_ptr<qv::directory> back = qv::read_snapshot(written, &again);
    if (!again || qv::write_snapshot(*back) != written) std::abort();
    if (qv::write_snapshot(*piecewise) != qv::write_snapshot(*qv::read_snapshot(data, size))) std::abort();
    return 0;
}
