// The file rows of one listed folder as columns (one vector per value,
// index-aligned), for the folder viewmodel's row_store of files, which its
// view reads in place so that the rows of a large folder exist once.
//
// Rows made from a listing derive their second-column text from their size
// and percentage; rows made from file_row records (a view handed records)
// keep the texts they were given in `details`. Rows made from a shared
// listing read their names in place from the tree's name table (name()),
// whose pages the rows of every listed folder and the tree share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "directory.h"
#include "name_pages.h"
#include "ui/row_store.h"

namespace qv {

struct file_row;

// One file row's values.
struct file_fields {
    int id = -1;
    int name_id = -1;
    uint64_t size = 0;
    int percentage = 0;
    FileState state = FileState::remote;
    std::string name;
    std::string detail;  // kept only by columns with given texts
};

struct file_columns {
    using record = file_fields;

    std::vector<int> ids;
    std::vector<int> name_ids;
    std::vector<uint64_t> sizes;
    std::vector<int> percentages;
    std::vector<FileState> states;
    std::vector<std::string> names;  // empty while name_table is set
    // The tree's name table of a shared listing: row r's name is its own
    // name (own_names, by id) when it has one, else the table's name of
    // name_ids[r]. A row gets an own name when it is given one that the
    // table does not hold under its name id.
    std::shared_ptr<const name_list> name_table;
    std::unordered_map<int, std::string> own_names;
    bool given_texts = false;
    std::vector<std::string> details;  // empty unless given_texts
    std::unordered_map<int, std::vector<uint8_t>> thumbnails;  // by file id; never an empty one

    template <typename F>
    void each(F f) {
        f(ids);
        f(name_ids);
        f(sizes);
        f(percentages);
        f(states);
        if (!name_table) f(names);
        if (given_texts) f(details);
    }
    void insert(size_t row, file_fields r);
    file_fields at(size_t row) const;

    int state(size_t row) const { return static_cast<int>(states[row]); }
    std::string_view name(size_t row) const {
        if (!name_table) return names[row];
        if (!own_names.empty()) {
            const auto own = own_names.find(ids[row]);
            if (own != own_names.end()) return own->second;
        }
        const int id = name_ids[row];
        return id >= 0 && id < name_table->size() ? name_table->name(id) : std::string_view();
    }
    // The row's name and its id from now on.
    void set_name(size_t row, int name_id, std::string name);
    // A new name id for the row, its name kept.
    void set_name_id(size_t row, int name_id);
    std::string detail_text(size_t row) const;
    // The thumbnail of a file, empty when it has none.
    const std::vector<uint8_t>& thumbnail(int id) const;
    void set_thumbnail(int id, std::vector<uint8_t> png);
    // The bytes the rows' names take that `counted` does not name yet (see
    // name_list::memory_bytes): their own names, and the pieces of the name
    // table they share.
    size_t name_memory_bytes(std::unordered_set<const void*>& counted) const;

    // Columns taking over a folder's listing (names index-aligned with the
    // ids). Any thread: the listing is made into columns before it reaches
    // the GUI thread.
    static file_columns listed(FilesDetail files, std::vector<std::string> names);
    // Columns taking over a shared listing, whose name table they keep.
    static file_columns listed(shared_files_detail files);
    // Columns holding these records' ids, states, names and texts; sizes and
    // percentages are 0.
    static file_columns given(const std::vector<file_row>& rows);

private:
    // The listing's columns moved in.
    void take(file_detail_columns&& listed);
};

using file_store = row_store<file_columns>;

// A store of these records, their selection included.
file_store file_store_of(const std::vector<file_row>& rows);
// Row r as a record (its selection bit included), and every row.
file_row file_row_at(const file_store& store, size_t row);
std::vector<file_row> file_rows_of(const file_store& store);
// The values a record gives a store row.
file_fields fields_of(const file_row& row);

}  // namespace qv
