// The tree snapshot: exact bytes, round trips and hostile content.
#include "tree_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace qv {
namespace {

// The snapshot spelt out field by field, encoded here by hand (little-endian,
// no padding) so that the expected bytes do not come from the code under test.
struct rec32 {
    // A column of `size` numbers packed at `bits` bits each, the first in the lowest bits of the
    // first word. max_value decides the width: 4 needs 3 bits. The columns written here carry a
    // spare word after the data, while an empty column has no words at all.
    int32_t size, max_value, bits;
    std::vector<uint32_t> words;
};
// The same packing with 64-bit words and a 64-bit maximum, used for file sizes, which may exceed
// 32 bits.
struct rec64 {
    int32_t size;
    int64_t max_value;
    int32_t bits;
    std::vector<uint64_t> words;
};
// The key holds the parent folder's id in its upper 32 bits and the name's index in its lower 32:
// 0x200000001 is name 1 in folder 2. The last field fills the entry up to 16 bytes.
struct map_entry {
    uint64_t key;
    int32_t id;
    uint32_t unused;
};

// The fields stand in the order in which they are written. Folder columns are indexed by folder id
// and file columns by file id, and names are referred to by their index in dir_names or
// file_names. A test changes one field of a good spec to get bad content.
struct content_spec {
    uint64_t version = 5;
    rec32 child_counts, file_counts, hidden, parents, dir_name_ids;
    std::vector<std::string> dir_names;
    std::vector<map_entry> dir_map;
    rec32 file_parents;
    rec64 sizes;
    rec32 file_name_ids, states, percentages;
    std::vector<std::string> file_names;
    std::vector<std::pair<uint64_t, uint64_t>> hashes;
    std::vector<map_entry> file_map;
    std::vector<std::string> thumbnails;
    std::optional<int64_t> trailer_delta;  // added to the right trailer
    // False leaves the hidden column out of the bytes altogether, which is the form a version 0
    // blob has.
    bool with_hidden = true;
};

struct encoder {
    std::vector<uint8_t> out;
    // Writes the lowest byte first: le(0x0102, 2) gives 02 01. Signed fields are cast to unsigned
    // of their own width by the callers, so that a test's -1 comes out as four bytes of ff.
    void le(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // An 8-byte length and then the bytes with no terminator, so "a" takes 9 bytes and an empty
    // string 8.
    void str(const std::string& s) {
        le(s.size(), 8);
        out.insert(out.end(), s.begin(), s.end());
    }
    // The header takes 4 + 4 + 4 + 8 = 20 bytes and each word 4 more, so a column with two words
    // is 28 bytes long.
    void r32(const rec32& r) {
        le(static_cast<uint32_t>(r.size), 4);
        le(static_cast<uint32_t>(r.max_value), 4);
        le(static_cast<uint32_t>(r.bits), 4);
        le(r.words.size(), 8);
        for (uint32_t w : r.words) le(w, 4);
    }
    // Here the header is 4 + 8 + 4 + 8 = 24 bytes, and two words bring the column to 40.
    void r64(const rec64& r) {
        le(static_cast<uint32_t>(r.size), 4);
        le(static_cast<uint64_t>(r.max_value), 8);
        le(static_cast<uint32_t>(r.bits), 4);
        le(r.words.size(), 8);
        for (uint64_t w : r.words) le(w, 8);
    }
    void strings(const std::vector<std::string>& v) {
        le(v.size(), 8);
        for (const std::string& s : v) str(s);
    }
    void map(const std::vector<map_entry>& v) {
        le(v.size(), 8);
        for (const map_entry& e : v) {
            le(e.key, 8);
            le(static_cast<uint32_t>(e.id), 4);
            le(e.unused, 4);
        }
    }
};

// Encodes the tree's data without version and trailer. content() puts those around it, and the
// version 0 test passes the bare blob to deserialise.
std::vector<uint8_t> blob(const content_spec& s) {
    encoder e;
    e.r32(s.child_counts);
    e.r32(s.file_counts);
    if (s.with_hidden) e.r32(s.hidden);
    e.r32(s.parents);
    e.r32(s.dir_name_ids);
    e.strings(s.dir_names);
    e.map(s.dir_map);
    e.r32(s.file_parents);
    e.r64(s.sizes);
    e.r32(s.file_name_ids);
    e.r32(s.states);
    e.r32(s.percentages);
    e.strings(s.file_names);
    e.le(s.hashes.size(), 8);
    for (const auto& h : s.hashes) {
        e.le(h.first, 8);
        e.le(h.second, 8);
    }
    e.map(s.file_map);
    e.strings(s.thumbnails);
    return e.out;
}

std::vector<uint8_t> content(const content_spec& s) {
    encoder e;
    e.le(s.version, 8);
    std::vector<uint8_t> b = blob(s);
    e.out.insert(e.out.end(), b.begin(), b.end());
    // The trailer is the length of the whole content, with 16 added for the version and the
    // trailer itself. For the small tree it is 439 + 16 = 455. The sum is made in signed numbers
    // because trailer_delta may be negative.
    e.le(static_cast<uint64_t>(static_cast<int64_t>(b.size() + 16) + s.trailer_delta.value_or(0)), 8);
    return e.out;
}

// root; folder "a" (1); file "x" in a: 3 bytes, downloaded, hash (1, 2), a one-byte thumbnail.
content_spec small_tree_spec() {
    content_spec s;
    // Reading from the lowest bit, the root has one child folder and folder 1 none. The file
    // counts in the next column are the word 2, binary 10: none in the root and one in folder 1.
    s.child_counts = {2, 1, 1, {1, 0}};
    s.file_counts = {2, 1, 1, {2, 0}};
    s.hidden = {2, 1, 1, {0, 0}};
    s.parents = {2, 1, 1, {0, 0}};
    s.dir_name_ids = {2, 1, 1, {2, 0}};
    s.dir_names = {"", "a"};
    // The root is listed under key 0, as name 0 of parent 0. Folder 1 has key 1, as name 1 of
    // parent 0.
    s.dir_map = {{0, 0, 0}, {1, 1, 0}};
    s.file_parents = {1, 1, 1, {1, 0}};
    s.sizes = {1, 3, 2, {3, 0}};
    s.file_name_ids = {1, 1, 1, {0, 0}};
    s.states = {1, 4, 3, {4, 0}};
    s.percentages = {1, 1, 1, {0, 0}};
    s.file_names = {"x"};
    s.hashes = {{1, 2}};
    // Folder 1 in the upper half and name 0 in the lower give file 0.
    s.file_map = {{0x100000000ULL, 0, 0}};
    s.thumbnails = {"\xab"};
    return s;
}

// root; folders "A" (1) and "B" (2); "x.txt" (0) in A, 5 bytes, and "y.txt"
// (1) in B, 7 bytes.
content_spec two_files_spec() {
    content_spec s;
    s.child_counts = {3, 2, 2, {2, 0}};
    // From the lowest bit: no file in the root, one in folder 1, one in folder 2.
    s.file_counts = {3, 1, 1, {0b110, 0}};
    s.hidden = {3, 1, 1, {0, 0}};
    s.parents = {3, 1, 1, {0, 0}};
    // Two bits an entry, read from the right: name ids 0, 1 and 2 for folders 0, 1 and 2.
    s.dir_name_ids = {3, 2, 2, {0b10'01'00, 0}};
    s.dir_names = {"", "A", "B"};
    s.dir_map = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    s.file_parents = {2, 2, 2, {0b10'01, 0}};
    // The largest size, 7, needs three bits. The low three hold 5 for file 0 and the next three
    // hold 7 for file 1.
    s.sizes = {2, 7, 3, {0b111'101, 0}};
    s.file_name_ids = {2, 1, 1, {0b1'0, 0}};
    s.states = {2, 1, 1, {0, 0}};
    s.percentages = {2, 1, 1, {0, 0}};
    s.file_names = {"x.txt", "y.txt"};
    s.hashes = {{1, 2}, {3, 4}};
    s.file_map = {{0x100000000ULL, 0, 0}, {0x200000001ULL, 1, 0}};
    s.thumbnails = {"", ""};
    return s;
}

// Makes the tree of small_tree_spec through the directory's own calls, so that its written bytes
// can be held against the hand-made ones. A change to either has to be made in both.
directory small_tree() {
    directory d;
    int a = d.add_folder(0, "a");
    int x = d.add_or_update_file(a, "x", {0, 0});
    d.update_file_size(x, 3);
    d.update_file_hash(x, {1, 2});
    d.update_file_state(x, FileState::downloaded);
    d.set_thumbnail(x, {0xab});
    return d;
}

// Hands its bytes over in pieces of the given sizes (the last size repeated),
// each piece an exact-size copy so that a read past its end is caught by the
// sanitiser; with fail_at, promises every byte but hands over none from there
// on, as a file whose read fails.
class cut_source : public piece_source {
public:
    // `sizes` must hold at least one entry, since next() falls back on the last. `bytes` is kept
    // by reference and has to outlive the source.
    cut_source(const std::vector<uint8_t>& bytes, std::vector<size_t> sizes, size_t fail_at = SIZE_MAX)
        : bytes_(bytes), sizes_(std::move(sizes)), fail_at_(fail_at) {}

    // Counts to the end of the bytes even when fail_at stops them sooner, so a reader sees a
    // promise that is then not kept.
    uint64_t left() const override { return bytes_.size() - at_; }
    piece next() override {
        // The smallest of three limits wins: the size whose turn it is, what remains, and the
        // distance to fail_at. With sizes {4} and fail_at 5 the pieces are 4 bytes, then 1, then
        // empty.
        const size_t size = std::min({sizes_[std::min(handed_, sizes_.size() - 1)], bytes_.size() - at_,
                                      fail_at_ > at_ ? fail_at_ - at_ : 0});
        if (size == 0) return {};
        // The buffer is filled anew for each piece, so a piece's pointer holds only until the next
        // call. A reader must have copied what it still needs by then.
        current_.assign(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(at_ + size));
        at_ += size;
        ++handed_;
        return {current_.data(), current_.size()};
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::vector<size_t> sizes_;
    size_t fail_at_;
    size_t at_ = 0;
    size_t handed_ = 0;
    std::vector<uint8_t> current_;
};

// The tree read from the source, empty as newly constructed when not usable.
std::unique_ptr<directory> read_checked(piece_source& source, bool& ok) {
    std::unique_ptr<directory> tree = read_snapshot(source, &ok);
    EXPECT_TRUE(tree != nullptr);
    if (!ok) {
        EXPECT_TRUE(tree->empty());
        // 316 bytes is the size of a tree with nothing but its root, so a refused read must leave
        // no part of the content behind.
        EXPECT_EQ(tree->size_on_disk(), 316u);
    }
    return tree;
}

// Read whole, a byte at a time and in two halves: every way gives the same
// verdict and, when usable, the same tree.
bool usable(const std::vector<uint8_t>& bytes) {
    bool ok = false;
    cut_source whole(bytes, {bytes.size()});
    std::unique_ptr<directory> tree = read_checked(whole, ok);
    const std::vector<uint8_t> written = ok ? write_snapshot(*tree) : std::vector<uint8_t>{};
    // Half of a one-byte content would be 0, and a piece of size 0 means the end, hence the
    // minimum of 1. The second size may exceed what is left, because cut_source limits it.
    for (std::vector<size_t> sizes : {std::vector<size_t>{1}, {std::max<size_t>(bytes.size() / 2, 1), bytes.size()}}) {
        bool again = false;
        cut_source cut(bytes, sizes);
        std::unique_ptr<directory> other = read_checked(cut, again);
        EXPECT_EQ(again, ok) << "pieces of " << sizes[0];
        if (ok && again) {
            EXPECT_EQ(write_snapshot(*other), written) << "pieces of " << sizes[0];
        }
    }
    return ok;
}

// A tree with every record in use: 500 folders, 40 of them hidden, and
// `files` files with names at least `name_length` long. With a `name_pool`
// the names are drawn from that many, so that later files update earlier ones.
// 12,000 files of 30-byte names outgrow one of the names' gathering blocks
// (256 KiB) and one of the platform's reads.
directory varied_tree(int files, size_t name_length, int name_pool = 0) {
    // The fixed seed makes a failure repeatable from one run to the next.
    directory d;
    std::mt19937 rng(11);
    std::vector<int> folders = {0};
    for (int i = 0; i < 500; ++i)
        folders.push_back(d.add_folder(folders[rng() % folders.size()], "folder " + std::to_string(rng() % 300)));
    for (int i = 0; i < files; ++i) {
        std::string name = "file-" + std::to_string(name_pool > 0 ? static_cast<int>(rng() % name_pool) : i);
        // Pads short names and never shortens one, because the size is the larger of the two. The
        // number stays in front of the padding, so names with different numbers remain different.
        name.resize(std::max(name.size(), name_length), 'n');
        int f = d.add_or_update_file(folders[rng() % folders.size()], name, {0, 0});
        // A 32-bit number shifted by up to 19 places stays below 2^51: never negative, but often
        // too wide for a 32-bit word.
        d.update_file_size(f, static_cast<int64_t>(rng()) << (rng() % 20));
        d.update_file_hash(f, {rng(), rng()});
        // States run from 0 to 6; content with a 7 is refused on reading.
        d.update_file_state(f, static_cast<FileState>(rng() % 7));
        d.update_file_percentage(f, static_cast<int>(rng() % 101));
        if (rng() % 10 == 0) d.set_thumbnail(f, std::vector<uint8_t>(rng() % 50, 0x42));
    }
    for (int i = 0; i < 40; ++i) d.hide_folder(folders[rng() % folders.size()]);
    return d;
}

TEST(tree_snapshot, new_tree_is_332_bytes_as_laid_out) {
    content_spec s;
    // A tree with only its root still writes two words per folder column, whereas the file columns
    // below have none and keep 1 as maximum and width.
    for (rec32* r : {&s.child_counts, &s.file_counts, &s.hidden, &s.parents, &s.dir_name_ids}) *r = {1, 1, 1, {0, 0}};
    s.dir_names = {""};
    s.dir_map = {{0, 0, 0}};
    for (rec32* r : {&s.file_parents, &s.file_name_ids, &s.states, &s.percentages}) *r = {0, 1, 1, {}};
    s.sizes = {0, 1, 1, {}};
    std::vector<uint8_t> expected = content(s);
    // Five folder columns of 28 bytes, 16 for the names, 24 for the map, four file columns of 20,
    // 24 for the sizes and four empty lists of 8 make 316. Version and trailer add 16.
    ASSERT_EQ(expected.size(), 332u);
    directory d;
    EXPECT_EQ(d.size_on_disk(), 316u);
    EXPECT_EQ(write_snapshot(d), expected);
}

TEST(tree_snapshot, small_tree_writes_the_hand_computed_bytes) {
    content_spec s = small_tree_spec();
    std::vector<uint8_t> expected = content(s);
    // The folder part is 140 + 25 + 40 = 205 bytes, the file columns 28 + 40 + 84 = 152, and
    // names, hashes, map and thumbnails 17 + 24 + 24 + 17 = 82. That makes 439, and 455 with
    // version and trailer.
    ASSERT_EQ(expected.size(), 455u);
    std::swap(s.dir_map[0], s.dir_map[1]);  // map entries come in the map's own order
    std::vector<uint8_t> expected_swapped = content(s);
    std::vector<uint8_t> written = write_snapshot(small_tree());
    EXPECT_EQ(small_tree().size_on_disk(), 439u);
    EXPECT_TRUE(written == expected || written == expected_swapped);
}

TEST(tree_snapshot, hand_written_content_reads_back_every_field) {
    bool ok = false;
    std::unique_ptr<directory> d = read_snapshot(content(small_tree_spec()), &ok);
    ASSERT_TRUE(ok);
    // The snapshot has no field for the generation, so a tree that was read starts at 0.
    EXPECT_EQ(d->generation(), 0);
    EXPECT_EQ(d->dir_from_path("a"), 1);
    file_info x = d->file(0);
    EXPECT_EQ(x.name, "x");
    EXPECT_EQ(x.size, 3u);
    EXPECT_EQ(x.state, FileState::downloaded);
    EXPECT_EQ(x.hash, content_hash(1, 2));
    EXPECT_EQ(x.thumbnail, std::vector<uint8_t>{0xab});
    EXPECT_EQ(d->file_from_name(1, "x"), 0);
    EXPECT_EQ(d->list_file_columns(1).ids, std::vector<int>{0});
    EXPECT_EQ(d->path_from_file(0), "a/x");
}

TEST(tree_snapshot, round_trips_are_byte_identical) {
    directory d = varied_tree(4000, 0, 2000);
    std::vector<uint8_t> first = write_snapshot(d);
    bool ok = false;
    std::unique_ptr<directory> back = read_snapshot(first, &ok);
    ASSERT_TRUE(ok);
    // Comparing bytes covers every stored field at once, and also the order of the map entries
    // after a read. The listings below check what is looked up in the tree rather than stored as
    // such.
    EXPECT_EQ(write_snapshot(*back), first);
    for (int f : {1, 77, 300})
        EXPECT_EQ(back->list_file_columns(f).ids, d.list_file_columns(f).ids);
}

// Keeps every piece handed over, and the largest.
struct recording_sink : piece_sink {
    std::vector<uint8_t> bytes;
    size_t largest = 0;
    // Copies the bytes at once, as the writer may use its buffer again after the call.
    void put(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        largest = std::max(largest, size);
    }
};

TEST(tree_snapshot, image_writes_the_tree_as_it_was_while_the_tree_goes_on_changing) {
    directory d = varied_tree(12000, 30);
    const std::vector<uint8_t> before = write_snapshot(d);
    // The image must keep the state of this moment although d goes on changing below; it is not
    // written until after those changes.
    const std::shared_ptr<const directory_image> frozen = d.image();

    // A change to every column the snapshot holds, made after the image was taken.
    const int folder = d.add_folder(0, "made later");
    const int file = d.add_or_update_file(folder, "later.txt", {1, 2});
    d.update_file_size(file, 77);
    d.update_file_hash(0, {5, 6});
    d.update_file_state(1, FileState::deleting);
    d.update_file_percentage(2, 42);
    d.set_thumbnail(3, {9, 9, 9});
    d.hide_folder(folder);
    d.delete_file(4);
    const std::vector<uint8_t> after = write_snapshot(d);
    // Without a difference here, the comparison of the image with `before` would pass even if the
    // image followed the tree.
    ASSERT_NE(after, before);

    recording_sink written;
    write_snapshot(*frozen, written);
    EXPECT_EQ(written.bytes, before);
    // Small records gather into pieces; a column's words may go at once.
    EXPECT_LE(written.largest, size_t{256 * 1024});
    EXPECT_EQ(write_snapshot(d), after) << "the tree's own changes stay";
    recording_sink now;
    // An image taken now holds the changes, which shows that the first one did not freeze the tree
    // for later images.
    write_snapshot(*d.image(), now);
    EXPECT_EQ(now.bytes, after);
}

TEST(tree_snapshot, content_cut_into_pieces_anywhere_reads_as_the_whole) {
    // One cut at every offset of the small tree falls once inside and once
    // between every kind of field: counts, packed words, names, map entries,
    // hashes, thumbnails, the version and the trailer.
    const std::vector<uint8_t> small = content(small_tree_spec());
    // The comparison is with the tree written again and not with `small` itself, because the map
    // entries may be written in another order than the hand-made content has them.
    const std::vector<uint8_t> small_written = write_snapshot(*read_snapshot(small));
    // The first piece ends at the cut and the second takes the rest. The last round, with the cut
    // at the very end, is the content in one piece.
    for (size_t cut = 1; cut <= small.size(); ++cut) {
        cut_source source(small, {cut, small.size()});
        bool ok = false;
        std::unique_ptr<directory> tree = read_checked(source, ok);
        ASSERT_TRUE(ok) << "cut at " << cut;
        EXPECT_EQ(write_snapshot(*tree), small_written) << "cut at " << cut;
    }
    // Pieces of one size, from a byte to more than the names' gathering block.
    const std::vector<uint8_t> large = write_snapshot(varied_tree(12000, 30));
    // Guards the sizes below: the content must exceed 512 KiB, or pieces of 256 KiB + 1 would not
    // cut it.
    ASSERT_GT(large.size(), 2u * 256 * 1024);
    // The fields are mostly 4 or 8 bytes wide, so with pieces of 3 or 13 bytes the cuts drift
    // through them and fall at changing places.
    for (size_t size : {size_t(1), size_t(3), size_t(8), size_t(13), size_t(4096), size_t(256 * 1024 + 1), large.size()}) {
        cut_source source(large, {size});
        bool ok = false;
        std::unique_ptr<directory> tree = read_checked(source, ok);
        ASSERT_TRUE(ok) << "pieces of " << size;
        EXPECT_EQ(write_snapshot(*tree), large) << "pieces of " << size;
    }
}

TEST(tree_snapshot, pieces_that_stop_before_the_promised_end_give_an_empty_tree) {
    const std::vector<uint8_t> small = content(small_tree_spec());
    for (size_t fail_at = 0; fail_at < small.size(); ++fail_at) {
        for (std::vector<size_t> sizes : {std::vector<size_t>{1}, {small.size()}}) {
            cut_source source(small, sizes, fail_at);
            // Starts as true, so a read that stops early without setting the verdict fails the
            // test.
            bool ok = true;
            read_checked(source, ok);
            EXPECT_FALSE(ok) << "stops at " << fail_at;
        }
    }
    const std::vector<uint8_t> large = write_snapshot(varied_tree(12000, 30));
    // The last two stops are the narrow ones: at size - 9 the final byte before the trailer is
    // held back along with the trailer, and at size - 1 just the trailer's last byte.
    for (size_t fail_at : {size_t(100), large.size() / 3, large.size() - 9, large.size() - 1}) {
        cut_source source(large, {4096}, fail_at);
        bool ok = true;
        read_checked(source, ok);
        EXPECT_FALSE(ok) << "stops at " << fail_at;
    }
}

TEST(tree_snapshot, unused_map_bytes_are_ignored_and_written_as_zero) {
    content_spec s = small_tree_spec();
    s.file_map[0].unused = 0xffffffffu;
    bool ok = false;
    std::unique_ptr<directory> d = read_snapshot(content(s), &ok);
    ASSERT_TRUE(ok);
    std::vector<uint8_t> again = write_snapshot(*d);
    std::vector<uint8_t> clean = content(small_tree_spec());
    EXPECT_EQ(again.size(), clean.size());
    // Counted from the end: 8 bytes of trailer, 17 of thumbnails, then the 24 of the file map,
    // which are its count and one entry. Comparing this part alone leaves out the folder map,
    // whose two entries may come in either order.
    EXPECT_EQ(std::vector<uint8_t>(again.end() - 8 - 17 - 24, again.end() - 8 - 17),
              std::vector<uint8_t>(clean.end() - 8 - 17 - 24, clean.end() - 8 - 17));
}

TEST(tree_snapshot, later_versions_read_and_version_zero_blobs_have_no_hidden_flags) {
    content_spec s = small_tree_spec();
    s.version = 6;
    EXPECT_TRUE(usable(content(s)));

    s.with_hidden = false;
    std::vector<uint8_t> b = blob(s);
    directory d;
    // The version is passed in because the blob does not carry it. The returned length must match
    // the blob's, which shows that no hidden column was expected and nothing was left over.
    ASSERT_EQ(d.deserialise(0, b.data(), b.size()), b.size());
    EXPECT_FALSE(d.folder_hidden(1));
    EXPECT_EQ(d.list_directory_columns(0).ids, std::vector<int>{1});
}

using mutation = std::function<void(content_spec&)>;

TEST(tree_snapshot, malformed_content_gives_an_empty_tree) {
    // Each case starts from the good small tree and changes what its label says, keeping the rest
    // as consistent as it can. "bits 33", for example, brings a third word, as two entries of 33
    // bits need 66, so that the width is wrong and not the word count.
    const std::pair<const char*, mutation> cases[] = {
        {"version 4", [](content_spec& s) { s.version = 4; }},
        {"version 0", [](content_spec& s) { s.version = 0; }},
        {"trailer one more", [](content_spec& s) { s.trailer_delta = 1; }},
        {"trailer one less", [](content_spec& s) { s.trailer_delta = -1; }},
        {"negative size", [](content_spec& s) { s.percentages.size = -1; }},
        {"bits zero", [](content_spec& s) { s.hidden.bits = 0; }},
        {"bits 33", [](content_spec& s) { s.hidden = {2, 1, 33, {0, 0, 0}}; }},
        {"bits 65 in sizes", [](content_spec& s) { s.sizes = {1, 3, 65, {3, 0, 0}}; }},
        {"max zero", [](content_spec& s) { s.hidden.max_value = 0; }},
        {"bits wider than max needs", [](content_spec& s) { s.states.bits = 4; }},
        {"too few words", [](content_spec& s) { s.child_counts.size = 65; }},
        {"folder columns differ", [](content_spec& s) { s.parents = {3, 1, 1, {0, 0}}; }},
        {"file columns differ", [](content_spec& s) { s.percentages = {2, 1, 1, {0, 0}}; }},
        {"hash count differs", [](content_spec& s) { s.hashes.push_back({0, 0}); }},
        {"thumbnail count differs", [](content_spec& s) { s.thumbnails.push_back(""); }},
        {"no folders", [](content_spec& s) {
             // The five folder columns shrink together, so that they still agree in size and
             // cannot be refused for differing.
             for (rec32* r : {&s.child_counts, &s.file_counts, &s.hidden, &s.parents, &s.dir_name_ids})
                 *r = {0, 1, 1, {}};
         }},
        {"child counts do not add up", [](content_spec& s) { s.child_counts.words = {0, 0}; }},
        {"file counts do not add up", [](content_spec& s) { s.file_counts.words = {1, 0}; }},
        {"root has a parent", [](content_spec& s) { s.parents.words = {1, 0}; }},
        {"folder parent not below its id", [](content_spec& s) { s.parents = {2, 3, 2, {1u << 2, 0}}; }},
        {"first folder name not empty", [](content_spec& s) { s.dir_names = {"r", "a"}; }},
        {"no folder names", [](content_spec& s) { s.dir_names = {}; }},
        {"folder name twice", [](content_spec& s) { s.dir_names = {"", "a", "a"}; }},
        {"file name twice", [](content_spec& s) { s.file_names = {"x", "x"}; }},
        {"folder name id out of range", [](content_spec& s) { s.dir_name_ids = {2, 3, 2, {3u << 2, 0}}; }},
        {"file name id out of range", [](content_spec& s) { s.file_name_ids.words = {1, 0}; }},
        {"file folder out of range", [](content_spec& s) { s.file_parents = {1, 3, 2, {2, 0}}; }},
        {"state 7", [](content_spec& s) { s.states.words = {7, 0}; }},
        {"folder map id out of range", [](content_spec& s) { s.dir_map[1].id = 2; }},
        {"negative folder map id", [](content_spec& s) { s.dir_map[1].id = -1; }},
        {"file map id out of range", [](content_spec& s) { s.file_map[0].id = 1; }},
        {"folder map key twice", [](content_spec& s) { s.dir_map.push_back({1, 1, 0}); }},
        {"file map key twice", [](content_spec& s) { s.file_map.push_back({0x100000000ULL, 0, 0}); }},
        // Map entries under a key that is not their entry's own parent and name.
        {"file map key of another folder", [](content_spec& s) { s.file_map[0].key = 0; }},
        {"file map key of another name", [](content_spec& s) {
             // The second name makes index 1 valid. The key then points to an existing folder and
             // an existing name, and is wrong only because file 0 has name 0.
             s.file_names = {"x", "y"};
             s.file_map[0].key = 0x100000001ULL;
         }},
        {"folder map key of another name", [](content_spec& s) { s.dir_map[1].key = 2; }},
        {"file map key of no folder at all", [](content_spec& s) { s.file_map[0].key = ~0ULL; }},
        {"root and folder swapped in the folder map", [](content_spec& s) { s.dir_map = {{0, 1, 0}, {1, 0, 0}}; }},
        {"two files swapped in the file map", [](content_spec& s) {
             // A swap needs two entries of the same kind, which the small tree does not have.
             // Afterwards the key of name 0 in folder 1 leads to file 1, which lies in folder 2;
             // every id is still in range.
             s = two_files_spec();
             std::swap(s.file_map[0].id, s.file_map[1].id);
         }},
        {"two folders swapped in the folder map", [](content_spec& s) {
             s = two_files_spec();
             // The key for "A" now leads to folder 2 and the key for "B" to folder 1, both valid
             // ids.
             std::swap(s.dir_map[1].id, s.dir_map[2].id);
         }},
    };
    for (const auto& c : cases) {
        content_spec s = small_tree_spec();
        c.second(s);
        EXPECT_FALSE(usable(content(s))) << c.first;
    }
    // Both starting points must be accepted unchanged, or the refusals above could have a cause
    // other than the mutation.
    EXPECT_TRUE(usable(content(small_tree_spec())));
    EXPECT_TRUE(usable(content(two_files_spec())));
}

TEST(tree_snapshot, short_and_cut_content_gives_an_empty_tree) {
    EXPECT_FALSE(usable({}));
    // Version 5 and a trailer of 16, which is the right length for these 16 bytes, but with no
    // tree between them.
    EXPECT_FALSE(usable({5, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<uint8_t> whole = content(small_tree_spec());
    // Tries every proper prefix, from nothing to all but the last byte.
    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(usable(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)))) << cut;
}

TEST(tree_snapshot, forged_counts_are_refused_before_anything_is_allocated) {
    // Every 64-bit count of the small tree's content, raised far above what follows it.
    std::vector<uint8_t> whole = content(small_tree_spec());
    std::vector<size_t> count_offsets;
    // `at` is the start of the current section, the first one following the 8-byte version. Adding
    // a field to the format means moving every step from there on.
    size_t at = 8;
    // Three 4-byte fields come before the word count, which puts it 12 bytes into a column of 28.
    for (int r = 0; r < 5; ++r, at += 28) count_offsets.push_back(at + 12);
    count_offsets.push_back(at);               // folder names
    count_offsets.push_back(at + 8);           // length of ""
    count_offsets.push_back(at + 16);          // length of "a"
    // The count (8), the empty name (8) and "a" (9) make 25 bytes.
    at += 25;
    count_offsets.push_back(at);               // folder map
    at += 40;
    count_offsets.push_back(at + 12);          // file parents words
    at += 28;
    // The maximum is 8 bytes wide in this column, so the word count sits at 4 + 8 + 4 = 16.
    count_offsets.push_back(at + 16);          // sizes words
    at += 40;
    for (int r = 0; r < 3; ++r, at += 28) count_offsets.push_back(at + 12);
    count_offsets.push_back(at);               // file names
    count_offsets.push_back(at + 8);           // length of "x"
    at += 17;
    count_offsets.push_back(at);               // hashes
    at += 24;
    count_offsets.push_back(at);               // file map
    at += 24;
    count_offsets.push_back(at);               // thumbnails
    count_offsets.push_back(at + 8);           // length of the thumbnail
    // Proves the walk: the thumbnails (17) and the trailer (8) must end exactly at the content's
    // end, or the offsets above would point into other fields.
    ASSERT_EQ(at + 17 + 8, whole.size());
    // 2^40 is plainly too large. The other two can slip past a careless check by wrapping in 64
    // bits: adding 1 to the largest value gives 0, and so does 2^61 times 8.
    for (uint64_t forged : {uint64_t(1) << 40, ~uint64_t(0), uint64_t(1) << 61}) {
        for (size_t offset : count_offsets) {
            std::vector<uint8_t> bad = whole;
            for (int i = 0; i < 8; ++i) bad[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(forged >> (8 * i));
            EXPECT_FALSE(usable(bad)) << offset;
        }
    }
}

}  // namespace
}  // namespace qv
