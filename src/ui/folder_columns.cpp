/*
 * Converts between folder_row records and a folder_store, in both directions and in row order.
 */
#include "ui/folder_columns.h"

#include "ui/folder_interfaces.h"

namespace qv {

folder_store folder_store_of(const std::vector<folder_row>& rows) {
    folder_columns columns;
    // Inserting at the current size appends, which keeps the records' order and lets the loop
    // below select by the same index.
    for (const folder_row& row : rows) columns.insert(columns.ids.size(), fields_of(row));
    folder_store store(std::move(columns));
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].selected) store.set_selected(row, true);
    return store;
}

folder_row folder_row_at(const folder_store& store, size_t row) {
    const folder_columns& c = store.columns();
    return folder_row{c.ids[row], store.selected(row), c.names[row]};
}

std::vector<folder_row> folder_rows_of(const folder_store& store) {
    std::vector<folder_row> rows;
    rows.reserve(store.size());
    for (size_t row = 0; row < store.size(); ++row) rows.push_back(folder_row_at(store, row));
    return rows;
}

// A record has no name id, so the row gets -1.
folder_fields fields_of(const folder_row& row) { return folder_fields{row.id, -1, row.name}; }

}  // namespace qv
