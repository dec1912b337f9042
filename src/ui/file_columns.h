// The file rows of one listed folder as columns (one vector per value,
// index-aligned), for the folder viewmodel's row_store of files, which its
// view reads in place so that the rows of a large folder exist once.
//
// Rows made from a listing derive their second-column text from their size
// and percentage; rows made from file_row records (a view handed records)
// keep the texts they were given in `details`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "directory.h"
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
    std::vector<std::string> names;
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
        f(names);
        if (given_texts) f(details);
    }
    void insert(size_t row, file_fields r);
    file_fields at(size_t row) const;

    int state(size_t row) const { return static_cast<int>(states[row]); }
    std::string detail_text(size_t row) const;
    // The thumbnail of a file, empty when it has none.
    const std::vector<uint8_t>& thumbnail(int id) const;
    void set_thumbnail(int id, std::vector<uint8_t> png);

    // Columns taking over a folder's listing (names index-aligned with the
    // ids). Any thread: the listing is made into columns before it reaches
    // the GUI thread.
    static file_columns listed(FilesDetail files, std::vector<std::string> names);
    // Columns holding these records' ids, states, names and texts; sizes and
    // percentages are 0.
    static file_columns given(const std::vector<file_row>& rows);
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
