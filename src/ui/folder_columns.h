// The folder rows of one listed folder as columns, for the folder
// viewmodel's row_store of folders, which its view reads in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "directory.h"
#include "ui/row_store.h"

namespace qv {

struct folder_row;

// One folder row's values.
struct folder_fields {
    int id = -1;
    int name_id = -1;
    std::string name;
};

struct folder_columns {
    using record = folder_fields;

    std::vector<int> ids;
    std::vector<int> name_ids;
    std::vector<std::string> names;

    template <typename F>
    void each(F f) {
        f(ids);
        f(name_ids);
        f(names);
    }
    void insert(size_t row, folder_fields r) {
        insert_at(ids, row, r.id);
        insert_at(name_ids, row, r.name_id);
        insert_at(names, row, std::move(r.name));
    }
    folder_fields at(size_t row) const { return folder_fields{ids[row], name_ids[row], names[row]}; }

    // Columns taking over a folder's listing of sub-folders (names index-aligned with the ids).
    static folder_columns listed(DirectoriesDetail folders, std::vector<std::string> names) {
        folder_columns columns;
        columns.ids = std::move(folders.ids);
        columns.name_ids = std::move(folders.name_ids);
        columns.names = std::move(names);
        columns.name_ids.resize(columns.ids.size(), -1);
        return columns;
    }
};

using folder_store = row_store<folder_columns>;

// A store of these records, their selection included.
folder_store folder_store_of(const std::vector<folder_row>& rows);
// Row r as a record (its selection bit included), and every row.
folder_row folder_row_at(const folder_store& store, size_t row);
std::vector<folder_row> folder_rows_of(const folder_store& store);
folder_fields fields_of(const folder_row& row);

}  // namespace qv
