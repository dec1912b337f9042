// The file rows of one listed folder, column by column: the folder
// viewmodel's own copy of them, which its view reads in place, so that the
// rows of a large folder exist once. The columns of `detail`, `names` and
// `selected` are index-aligned (row r of every column is file row r), and so
// is `details` when it is not empty; `by_id` is a lookup
// from file id to row, exact or out of date (it is out of date exactly when
// its length differs from the number of rows, and is then rebuilt on use).
//
// Ownership and threads: held by shared pointer; the viewmodel alone changes
// it, and tells its view of every change it made (FolderView); the view holds
// it read-only. GUI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "directory.h"

namespace qv {

struct file_row;

struct file_columns {
    using id_rows = std::vector<std::pair<int, int>>;  // (id, row), ascending by id

    FilesDetail detail;
    std::vector<std::string> names;
    std::vector<bool> selected;
    std::unordered_map<int, std::vector<uint8_t>> thumbnails;  // by file id; never an empty one
    // Columns made from ready records (ready()) keep their second-column
    // texts in `details`; otherwise `details` is empty and the text of a row
    // follows from its size and percentage.
    bool ready_texts = false;
    std::vector<std::string> details;
    mutable id_rows by_id;

    size_t size() const { return detail.ids.size(); }
    int id(size_t row) const { return detail.ids[row]; }
    int state(size_t row) const { return static_cast<int>(detail.states[row]); }
    std::string detail_text(size_t row) const;
    // The lookup, rebuilt first when it is out of date.
    const id_rows& rows_by_id() const;
    // The row that holds the id, or -1.
    int row_of(int id) const;

    // Columns taking over a folder's listing (names index-aligned with the
    // ids), none selected. Any thread: the listing is made into columns
    // before it reaches the GUI thread.
    static file_columns listed(FilesDetail files, std::vector<std::string> names);
    // The thumbnail of a file, empty when it has none.
    const std::vector<uint8_t>& thumbnail(int id) const;
    void set_thumbnail(int id, std::vector<uint8_t> png);

    // Columns holding these records as they are (their detail texts
    // included); sizes and percentages are 0.
    static file_columns ready(const std::vector<file_row>& rows);
    // Changes of columns made by ready(), record by record; the lookup goes
    // out of date with a row inserted or erased.
    void set_record(size_t row, const file_row& record);
    void insert_record(size_t row, const file_row& record);
    void erase_row(size_t row);
    // Row r as a record.
    file_row record(size_t row) const;
    std::vector<file_row> records() const;
};

}  // namespace qv
