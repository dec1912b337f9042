/*
 * Builds the file columns from listings or records, and keeps the vectors in use index-aligned as
 * rows change. A name has one of two homes: the names vector, or the shared name table with
 * own_names for the exceptions. set_name decides between table and exception, and insert and
 * set_name_id go through it. The listed and given functions fill whole columns at once, and the
 * free functions at the end convert between a store and file_row records.
 */
#include "ui/file_columns.h"

#include "ui/cache/file_detail_text.h"
#include "ui/folder_interfaces.h"

namespace qv {

void file_columns::insert(size_t row, file_fields r) {
    insert_at(ids, row, r.id);
    insert_at(name_ids, row, r.name_id);
    insert_at(sizes, row, r.size);
    insert_at(percentages, row, r.percentage);
    insert_at(states, row, r.state);
    // With a name table, names stays empty and set_name does the storing. It needs ids[row] and
    // name_ids[row], so those columns are inserted first.
    if (name_table) {
        set_name(row, r.name_id, std::move(r.name));
    } else {
        insert_at(names, row, std::move(r.name));
    }
    if (given_texts) insert_at(details, row, std::move(r.detail));
}

file_fields file_columns::at(size_t row) const {
    return file_fields{ids[row], name_ids[row], sizes[row], percentages[row], states[row], std::string(name(row)),
                       detail_text(row)};
}

void file_columns::set_name(size_t row, int name_id, std::string name) {
    name_ids[row] = name_id;
    if (!name_table) {
        names[row] = std::move(name);
        return;
    }
    // An own name is kept only where the table can't supply it. For file id 7 with name id 3, a
    // table entry 3 equal to the name erases own_names[7], and any other entry stores the name
    // there. A name id of -1 or one past the table's end counts as not held.
    const bool held = name_id >= 0 && name_id < name_table->size() && name_table->name(name_id) == name;
    if (held)
        own_names.erase(ids[row]);
    else
        own_names[ids[row]] = std::move(name);
}

void file_columns::set_name_id(size_t row, int name_id) {
    // The name is copied out while the old id still resolves it. set_name then compares that copy
    // with the table's entry for the new id and stores an own name if they differ, so the shown
    // name stays the same.
    if (name_table && name_id != name_ids[row]) set_name(row, name_id, std::string(name(row)));
    name_ids[row] = name_id;
}

std::string file_columns::detail_text(size_t row) const {
    if (given_texts) return details[row];
    // Worked out on every call, so a changed size or percentage needs no text updated beside it.
    return file_detail_text(sizes[row], percentages[row]);
}

const std::vector<uint8_t>& file_columns::thumbnail(int id) const {
    // A shared empty vector lets the function return a reference even when the file has no
    // thumbnail.
    static const std::vector<uint8_t> none;
    const auto found = thumbnails.find(id);
    return found == thumbnails.end() ? none : found->second;
}

void file_columns::set_thumbnail(int id, std::vector<uint8_t> png) {
    if (png.empty())
        thumbnails.erase(id);
    else
        thumbnails[id] = std::move(png);
}

size_t file_columns::name_memory_bytes(std::unordered_set<const void*>& counted) const {
    size_t bytes = name_table ? name_table->memory_bytes(counted) : 0;
    for (const std::string& name : names) bytes += name.capacity();
    for (const auto& own : own_names) bytes += own.second.capacity();
    return bytes;
}

file_columns file_columns::listed(FilesDetail files, std::vector<std::string> names) {
    file_columns columns;
    // Thumbnails are matched to files by index, so they are moved out before take empties
    // files.ids. Surplus entries in the longer list are ignored.
    for (size_t row = 0; row < files.thumbnails.size() && row < files.ids.size(); ++row)
        if (!files.thumbnails[row].empty()) columns.thumbnails[files.ids[row]] = std::move(files.thumbnails[row]);
    std::vector<std::vector<uint8_t>>().swap(files.thumbnails);
    columns.take(std::move(files));
    columns.names = std::move(names);
    return columns;
}

void file_columns::take(file_detail_columns&& listed) {
    ids = std::move(listed.ids);
    name_ids = std::move(listed.name_ids);
    sizes = std::move(listed.sizes);
    percentages = std::move(listed.percentages);
    states = std::move(listed.states);
}

file_columns file_columns::listed(shared_files_detail files) {
    file_columns columns;
    for (auto& entry : files.thumbnails)
        if (!entry.second.empty()) columns.thumbnails[entry.first] = std::move(entry.second);
    // take moves just the five value columns, so the name table is moved separately. Without a
    // table, names gets one empty string per row, which keeps name(row) in range.
    columns.name_table = std::move(files.names);
    columns.take(std::move(files));
    if (!columns.name_table) columns.names.resize(columns.ids.size());
    return columns;
}

file_columns file_columns::given(const std::vector<file_row>& rows) {
    file_columns columns;
    columns.given_texts = true;
    const size_t count = rows.size();
    columns.ids.reserve(count);
    columns.states.reserve(count);
    columns.names.reserve(count);
    columns.details.reserve(count);
    for (const file_row& row : rows) {
        columns.ids.push_back(row.id);
        columns.states.push_back(static_cast<FileState>(row.state));
        columns.names.push_back(row.name);
        columns.details.push_back(row.detail);
    }
    // Records carry no name id, size or percentage; the fillers keep these columns as long as ids,
    // as at() reads all of them.
    columns.name_ids.assign(count, -1);
    columns.sizes.assign(count, 0);
    columns.percentages.assign(count, 0);
    return columns;
}

file_store file_store_of(const std::vector<file_row>& rows) {
    file_store store(file_columns::given(rows));
    // Selection lives in the store and not in the columns, so it is set once the store exists; row
    // indexes match the order of the records.
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].selected) store.set_selected(row, true);
    return store;
}

file_row file_row_at(const file_store& store, size_t row) {
    const file_columns& c = store.columns();
    return file_row{c.ids[row], c.state(row), store.selected(row), std::string(c.name(row)), c.detail_text(row)};
}

std::vector<file_row> file_rows_of(const file_store& store) {
    std::vector<file_row> rows;
    rows.reserve(store.size());
    for (size_t row = 0; row < store.size(); ++row) rows.push_back(file_row_at(store, row));
    return rows;
}

file_fields fields_of(const file_row& row) {
    // name_id stays at -1, so inserting these fields into columns with a name table keeps the name
    // as the row's own.
    file_fields fields;
    fields.id = row.id;
    fields.state = static_cast<FileState>(row.state);
    fields.name = row.name;
    fields.detail = row.detail;
    return fields;
}

}  // namespace qv
