// The directory blob of the tree snapshot: sixteen records, little-endian,
// no padding. Packed columns are copied word for word; the name maps and the
// child indexes are derived and not stored. The reader trusts nothing: every
// length is checked against the bytes left before it is used. It reads the
// blob as it arrives, piece by piece, so a snapshot is never held whole
// beside the tree built from it.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "directory.h"
#include "piece_reader.h"

namespace qv {
namespace {

// Turns the directory into one run of bytes and back. Writing starts from image(), which gathers
// the shared columns; directory_image::serialise then passes them record by record through a
// byte_writer into a piece_sink. Reading fills the directory's own members in the same record
// order, and consistent() then compares the records with one another; if either step fails, the
// directory is reset to a default one. The record order, the field widths and the sums in
// size_on_disk describe one layout, so a change to a record has to be made in the writer, the
// reader and the size together.
constexpr bool little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Values and runs of bytes into a piece_sink: small ones gather in a buffer,
// long runs (a column's words) go out as they are, after what was gathered.
class byte_writer {
public:
    explicit byte_writer(piece_sink& out) : out_(out) { buffer_.reserve(buffer_size); }
    // The last gathered bytes reach the sink only here or in an explicit flush, so the sink must
    // outlive the writer, and its total is complete only once the writer is gone.
    ~byte_writer() { flush(); }
    byte_writer(const byte_writer&) = delete;
    byte_writer& operator=(const byte_writer&) = delete;

    template <typename T>
    void put(T value) {
        // The unsigned type of the same width keeps the bit pattern, so the shifts below bring in
        // no sign bits.
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        uint8_t raw[sizeof(T)];
        if (little_endian) {
            std::memcpy(raw, &u, sizeof(T));
        } else {
            // Lowest byte first: a uint32_t 0x01020304 goes out as 04 03 02 01.
            for (size_t i = 0; i < sizeof(T); ++i) raw[i] = static_cast<uint8_t>(u >> (8 * i));
        }
        bytes(raw, sizeof(T));
    }

    void bytes(const void* data, size_t n) {
        if (n >= direct_size) {
            // What was gathered comes before this run in the blob, so it has to go out first.
            flush();
            out_.put(static_cast<const uint8_t*>(data), n);
            return;
        }
        // A run that gets here is shorter than 16 KiB, so after a flush it fits, and the buffer
        // never grows past the 256 KiB reserved at the start.
        if (buffer_.size() + n > buffer_size) flush();
        const auto* p = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), p, p + n);
    }

    // On a little-endian machine the words in memory already have the blob's byte order and go out
    // as one run; elsewhere each is turned round by put.
    template <typename Word>
    void words(const std::vector<Word>& words) {
        if (little_endian) {
            bytes(words.data(), words.size() * sizeof(Word));
        } else {
            for (Word w : words) put(w);
        }
    }

    void flush() {
        if (!buffer_.empty()) out_.put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    static constexpr size_t buffer_size = 256 * 1024;
    static constexpr size_t direct_size = 16 * 1024;

    piece_sink& out_;
    std::vector<uint8_t> buffer_;
};

// A sink that fills memory of the blob's exact size.
class memory_sink : public piece_sink {
public:
    // The memory must hold everything that will be put: the sink has no end of its own to check
    // against.
    explicit memory_sink(uint8_t* at) : start_(at), at_(at) {}
    void put(const uint8_t* data, size_t size) override {
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (size != 0) std::memcpy(at_, data, size);
        at_ += size;
    }
    uint64_t written() const { return static_cast<uint64_t>(at_ - start_); }

private:
    uint8_t* start_;
    uint8_t* at_;
};

// Layout: entry count (4 bytes), largest value (the width of Value), bits per entry (4), word
// count (8), then the words. packed_size adds up the same fields.
template <typename Word, typename Value>
void write_packed(byte_writer& out, const basic_packed_array<Word, Value>& a) {
    out.put<int32_t>(a.size());
    out.put<Value>(a.max_value());
    out.put<int32_t>(a.bits());
    out.put<uint64_t>(a.words().size());
    out.words(a.words());
}

// Takes the fields in write_packed's order. The array is assigned only after every check has
// passed, so a refused record leaves it as it was.
template <typename Word, typename Value>
bool read_packed(piece_reader& in, basic_packed_array<Word, Value>& a) {
    using array = basic_packed_array<Word, Value>;
    int32_t size = 0, bits = 0;
    Value max_value = 0;
    uint64_t n = 0;
    std::vector<Word> words;
    if (!in.get(size) || !in.get(max_value) || !in.get(bits) || !in.count(n, sizeof(Word))) return false;
    if (size < 0 || bits < 1 || bits > static_cast<int32_t>(sizeof(Word) * 8)) return false;
    // The width must be the one that belongs to the largest value, not merely one wide enough for
    // it.
    if (max_value < 1 || array::bit_length(max_value) != bits) return false;
    // The words must have room for all entries: 100 entries of 3 bits need 300 bits, so ten 32-bit
    // words (320) pass and nine (288) do not. The product is taken in 64 bits, as it can exceed an
    // int32_t.
    if (n * sizeof(Word) * 8 < static_cast<uint64_t>(size) * static_cast<uint64_t>(bits)) return false;
    if (!in.words(words, n)) return false;
    a.assign_raw(size, max_value, bits, std::move(words));
    return true;
}

// Eight bytes for the count, eight for each name's length, then the text: the two names "" and
// "ab" take 8 + 16 + 2 = 26 bytes.
uint64_t names_size(const name_list& names) { return 8 + 8 * static_cast<uint64_t>(names.size()) + names.name_bytes(); }

// A name's id is not written; it is the name's position, so names must go out in id order for the
// name id columns to keep their meaning.
void write_names(byte_writer& out, const name_list& names) {
    out.put<uint64_t>(static_cast<uint64_t>(names.size()));
    for (int id = 0; id < names.size(); ++id) {
        std::string_view name = names.name(id);
        out.put<uint64_t>(name.size());
        out.bytes(name.data(), name.size());
    }
}

bool read_names(piece_reader& in, text_map& names) {
    uint64_t count = 0;
    // Even an empty name takes the 8 bytes of its length, which is the least an entry can occupy.
    if (!in.count(count, 8)) return false;
    return names.replace_names(count, [&in](std::string& name) {
        uint64_t length = 0;
        // The length is compared with the bytes left before the resize, so a wrong one cannot ask
        // for more memory than the blob has bytes.
        if (!in.get(length) || length > in.left()) return false;
        name.resize(static_cast<size_t>(length));
        return in.bytes(name.data(), length);
    });
}

void write_map(byte_writer& out, const id_map& map) {
    out.put<uint64_t>(map.size());
    map.for_each([&](uint64_t key, int32_t id) {
        out.put<uint64_t>(key);
        out.put<int32_t>(id);
        // Fills the entry up to 16 bytes, the size that read_map and size_on_disk count with.
        out.put<uint32_t>(0);
    });
}

// Ids must lie in [0, id_limit), where id_limit is the number of folders or files already read;
// keys_match_entries later uses them as vector indexes unchecked.
bool read_map(piece_reader& in, id_map& map, int id_limit) {
    uint64_t count = 0;
    if (!in.count(count, 16)) return false;
    map.clear();
    map.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t key = 0;
        int32_t id = 0;
        uint32_t unused = 0;
        if (!in.get(key) || !in.get(id) || !in.get(unused)) return false;
        if (id < 0 || id >= id_limit) return false;
        map.set(key, id);
    }
    // The tree writes every key once; a map that names one twice was not
    // written by it, and reads into a layout that writes other bytes.
    return map.size() == count;
}

// The tree maps an entry only under its own key (the columns are only
// appended to, together with the map): a key naming another parent or name
// would send a lookup by name, and the object name an upload takes from it,
// to another entry. The ids are below the columns' common size.
//
// The map's order is no order of the ids, so the keys are first placed by id
// (stores, which do not wait) and then compared with the columns read in
// order, an id mapped twice showing as fewer ids mapped than entries.
bool keys_match_entries(const id_map& map, const packed_array& parents, const packed_array& name_ids) {
    // No parent id below 2^31 makes this key; a map holding it counts short.
    constexpr uint64_t unmapped = ~uint64_t(0);
    std::vector<uint64_t> key_of(static_cast<size_t>(parents.size()), unmapped);
    map.for_each([&](uint64_t key, int32_t id) { key_of[static_cast<size_t>(id)] = key; });
    size_t mapped = 0;
    bool match = true;
    for (int id = 0; id < parents.size(); ++id) {
        const uint64_t key = key_of[static_cast<size_t>(id)];
        // An entry without a key is passed over: the map may hold fewer keys than there are
        // entries, but each key it holds must fit its entry.
        if (key == unmapped) continue;
        ++mapped;
        match &= key == segment_key(parents.get(id), name_ids.get(id));
    }
    return match && mapped == map.size();
}

// The 16 bytes are the entry count (4), the bits (4) and the word count (8); the largest value
// adds the width of Value.
template <typename Word, typename Value>
uint64_t packed_size(const basic_packed_array<Word, Value>& a) {
    return 16 + sizeof(Value) + sizeof(Word) * static_cast<uint64_t>(a.words().size());
}

}  // namespace

// The child indexes and the download index are left out: they are derived from these columns, and
// deserialise starts them empty.
std::shared_ptr<const directory_image> directory::image() const {
    auto frozen = std::make_shared<directory_image>();
    frozen->dir_child_counts_ = f_dir_child_counts_.share();
    frozen->dir_file_counts_ = f_dir_file_counts_.share();
    frozen->dir_hidden_ = f_dir_hidden_.share();
    frozen->dir_parents_ = f_dir_parents_.share();
    frozen->dir_name_ids_ = f_dir_name_ids_.share();
    frozen->dir_names_ = dir_names_.share();
    frozen->dir_map_ = dir_map_.share();
    frozen->file_parents_ = f_file_parents_.share();
    frozen->file_sizes_ = f_file_sizes_.share();
    frozen->file_name_ids_ = f_file_name_ids_.share();
    frozen->file_states_ = f_file_states_.share();
    frozen->file_percentages_ = f_file_percentages_.share();
    frozen->file_names_ = file_names_.share();
    frozen->hashes_ = hashes_.share();
    frozen->file_map_ = file_map_.share();
    frozen->thumbnail_slots_ = thumbnail_slots_.share();
    frozen->thumbnail_store_ = thumbnail_store_.share();
    return frozen;
}

uint64_t directory::size_on_disk() const { return image()->size_on_disk(); }

// The destination needs size_on_disk() bytes. Each of the two calls takes its own image, so the
// directory must not be edited between them.
uint64_t directory::serialise(uint8_t* destination) const {
    memory_sink out(destination);
    image()->serialise(out);
    return out.written();
}

// Slot 0 means no thumbnail, and slot n means element n - 1 of the store, so slot 3 reads element
// 2. The static empty vector gives files without one something to return a reference to.
const std::vector<uint8_t>& directory_image::thumbnail(int file) const {
    static const std::vector<uint8_t> none;
    const int slot = thumbnail_slots_->get(file);
    return slot == 0 ? none : (*thumbnail_store_)[static_cast<size_t>(slot - 1)];
}

// Adds up the sizes without writing, and must agree byte for byte with serialise. Map entries and
// hashes count 16 bytes each, and a file without a thumbnail still costs the 8 bytes of its zero
// length.
uint64_t directory_image::size_on_disk() const {
    uint64_t size = 0;
    for (const packed_array* a : {dir_child_counts_.get(), dir_file_counts_.get(), dir_hidden_.get(),
                                  dir_parents_.get(), dir_name_ids_.get(), file_parents_.get(), file_name_ids_.get(),
                                  file_states_.get(), file_percentages_.get()})
        size += packed_size(*a);
    size += packed_size(*file_sizes_);
    size += names_size(*dir_names_) + names_size(*file_names_);
    size += 8 + 16 * static_cast<uint64_t>(dir_map_->size()) + 8 + 16 * static_cast<uint64_t>(file_map_->size());
    size += 8 + 16 * static_cast<uint64_t>(hashes_->size());
    size += 8;
    const int files = file_parents_->size();
    for (int f = 0; f < files; ++f) size += 8 + thumbnail(f).size();
    return size;
}

// Records have no tags or names, so the reader knows them by position alone. The writer is local,
// so its destructor has flushed everything to the sink by the time this returns.
void directory_image::serialise(piece_sink& sink) const {
    byte_writer out(sink);
    write_packed(out, *dir_child_counts_);
    write_packed(out, *dir_file_counts_);
    write_packed(out, *dir_hidden_);
    write_packed(out, *dir_parents_);
    write_packed(out, *dir_name_ids_);
    write_names(out, *dir_names_);
    write_map(out, *dir_map_);
    write_packed(out, *file_parents_);
    write_packed(out, *file_sizes_);
    write_packed(out, *file_name_ids_);
    write_packed(out, *file_states_);
    write_packed(out, *file_percentages_);
    write_names(out, *file_names_);
    out.put<uint64_t>(hashes_->size());
    if (little_endian) {
        // content_hash is two uint64 back to back: first, then second.
        static_assert(sizeof(content_hash) == 16, "a hash is two words");
        out.bytes(hashes_->data(), hashes_->size() * sizeof(content_hash));
    } else {
        for (const content_hash& h : *hashes_) {
            out.put<uint64_t>(h.first);
            out.put<uint64_t>(h.second);
        }
    }
    write_map(out, *file_map_);
    const int files = file_parents_->size();
    out.put<uint64_t>(static_cast<uint64_t>(files));
    // One entry for every file in id order, an empty one included, since the position is what ties
    // a thumbnail to its file.
    for (int f = 0; f < files; ++f) {
        const std::vector<uint8_t>& t = thumbnail(f);
        out.put<uint64_t>(t.size());
        out.bytes(t.data(), t.size());
    }
}

std::optional<uint64_t> directory::deserialise(uint64_t version, const uint8_t* source, uint64_t length) {
    memory_piece_source whole(source, static_cast<size_t>(length));
    piece_reader in(whole);
    return deserialise(version, in);
}

// Returns the number of bytes this blob took, counted from where the reader stood, so the reader
// may have been used before. On failure it returns nullopt, and whatever the directory held before
// is gone.
std::optional<uint64_t> directory::deserialise(uint64_t version, piece_reader& in) {
    const uint64_t start = in.consumed();
    if (deserialise_records(version, in) && consistent()) {
        // The indexes and the download index still describe the tree held before the read, so they
        // are dropped here.
        dir_index_ = child_index{};
        file_index_ = child_index{};
        downloads_.clear();
        return in.consumed() - start;
    }
    *this = directory();
    return std::nullopt;
}

// The first folder column and the first file column set the two entry counts that later ids and
// counts are held against. The lengths of the other columns are left to consistent().
bool directory::deserialise_records(uint64_t version, piece_reader& in) {
    if (!read_packed(in, f_dir_child_counts_.edit()) || !read_packed(in, f_dir_file_counts_.edit())) return false;
    const int folders = f_dir_child_counts_->size();
    // Version 0 has no hidden column; every folder then starts as not hidden.
    if (version != 0) {
        if (!read_packed(in, f_dir_hidden_.edit())) return false;
    } else {
        f_dir_hidden_.edit() = packed_array();
        for (int f = 0; f < folders; ++f) f_dir_hidden_.edit().push_back(0);
    }
    if (!read_packed(in, f_dir_parents_.edit()) || !read_packed(in, f_dir_name_ids_.edit())) return false;
    if (!read_names(in, dir_names_) || !read_map(in, dir_map_.edit(), folders)) return false;
    if (!read_packed(in, f_file_parents_.edit()) || !read_packed(in, f_file_sizes_.edit())) return false;
    if (!read_packed(in, f_file_name_ids_.edit()) || !read_packed(in, f_file_states_.edit())) return false;
    if (!read_packed(in, f_file_percentages_.edit()) || !read_names(in, file_names_)) return false;
    const int files = f_file_parents_->size();

    uint64_t count = 0;
    // Hashes are looked up by file id, so there must be exactly one for each file.
    if (!in.count(count, 16) || count != static_cast<uint64_t>(files)) return false;
    hashes_.edit().resize(static_cast<size_t>(count));
    if (little_endian) {
        if (!in.bytes(hashes_.edit().data(), count * sizeof(content_hash))) return false;
    } else {
        for (content_hash& h : hashes_.edit())
            if (!in.get(h.first) || !in.get(h.second)) return false;
    }
    if (!read_map(in, file_map_.edit(), files)) return false;

    if (!in.count(count, 8) || count != static_cast<uint64_t>(files)) return false;
    thumbnail_slots_.edit() = packed_array();
    thumbnail_slots_.edit().reserve(1, files);
    thumbnail_store_.edit().clear();
    for (int f = 0; f < files; ++f) {
        uint64_t size = 0;
        if (!in.get(size) || size > in.left()) return false;
        // Every file gets a slot entry, with or without a thumbnail, so that the column stays in
        // step with the file ids; it comes before store_thumbnail, which is called for that same
        // file.
        thumbnail_slots_.edit().push_back(0);
        if (size == 0) continue;
        std::vector<uint8_t> png(static_cast<size_t>(size));
        if (!in.bytes(png.data(), size)) return false;
        store_thumbnail(f, std::move(png));
    }
    return true;
}

// The invariants that the index builders and the path walks rely on.
bool directory::consistent() const {
    const int folders = f_dir_child_counts_->size();
    const int files = f_file_parents_->size();
    if (folders < 1) return false;
    for (const packed_array* a : {&*f_dir_file_counts_, &*f_dir_hidden_, &*f_dir_parents_, &*f_dir_name_ids_})
        if (a->size() != folders) return false;
    if (f_file_sizes_->size() != files) return false;
    for (const packed_array* a : {&*f_file_name_ids_, &*f_file_states_, &*f_file_percentages_})
        if (a->size() != files) return false;
    if (dir_names_.size() < 1 || !dir_names_.name(0).empty()) return false;

    std::vector<int> children(static_cast<size_t>(folders), 0);
    if (f_dir_parents_->get(0) != 0) return false;
    for (int f = 0; f < folders; ++f) {
        int parent = f_dir_parents_->get(f);
        // A parent has a lower id than its child, so a walk up through the parents ends at folder
        // 0 and cannot loop: folder 5 may have parent 2, but not 5 or 7. It also keeps the index
        // on the next line in range.
        if (f != 0 && parent >= f) return false;
        if (f != 0) ++children[static_cast<size_t>(parent)];
        if (f_dir_name_ids_->get(f) >= dir_names_.size()) return false;
    }
    // The stored child counts must equal the children actually found through the parent column.
    for (int f = 0; f < folders; ++f)
        if (f_dir_child_counts_->get(f) != children[static_cast<size_t>(f)]) return false;

    // The same vector now counts files for each folder, to be compared with the stored file
    // counts.
    std::fill(children.begin(), children.end(), 0);
    for (int f = 0; f < files; ++f) {
        int parent = f_file_parents_->get(f);
        if (parent >= folders) return false;
        ++children[static_cast<size_t>(parent)];
        if (f_file_name_ids_->get(f) >= file_names_.size()) return false;
        // FileState::removed is the highest state accepted.
        if (f_file_states_->get(f) > static_cast<int>(FileState::removed)) return false;
    }
    for (int f = 0; f < folders; ++f)
        if (f_dir_file_counts_->get(f) != children[static_cast<size_t>(f)]) return false;
    // Comes last, as it needs columns of equal length and map ids within them.
    return keys_match_entries(*dir_map_, *f_dir_parents_, *f_dir_name_ids_) &&
           keys_match_entries(*file_map_, *f_file_parents_, *f_file_name_ids_);
}

}  // namespace qv
