#include "ui/file_columns.h"

#include <algorithm>

#include "ui/cache/file_detail_text.h"
#include "ui/folder_interfaces.h"

namespace qv {

std::string file_columns::detail_text(size_t row) const {
    if (ready_texts) return details[row];
    return file_detail_text(detail.sizes[row], detail.percentages[row]);
}

const file_columns::id_rows& file_columns::rows_by_id() const {
    if (by_id.size() == size()) return by_id;
    by_id.clear();
    by_id.reserve(size());
    for (size_t row = 0; row < size(); ++row) by_id.emplace_back(detail.ids[row], static_cast<int>(row));
    std::sort(by_id.begin(), by_id.end());
    return by_id;
}

int file_columns::row_of(int id) const {
    const id_rows& table = rows_by_id();
    const auto found = std::lower_bound(table.begin(), table.end(), id,
                                        [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
    if (found == table.end() || found->first != id) return -1;
    return detail.ids[static_cast<size_t>(found->second)] == id ? found->second : -1;
}

file_columns file_columns::listed(FilesDetail files, std::vector<std::string> names) {
    file_columns columns;
    for (size_t row = 0; row < files.thumbnails.size() && row < files.ids.size(); ++row)
        if (!files.thumbnails[row].empty()) columns.thumbnails[files.ids[row]] = std::move(files.thumbnails[row]);
    std::vector<std::vector<uint8_t>>().swap(files.thumbnails);
    columns.detail = std::move(files);
    columns.names = std::move(names);
    columns.selected.assign(columns.names.size(), false);
    return columns;
}

const std::vector<uint8_t>& file_columns::thumbnail(int id) const {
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

file_columns file_columns::ready(const std::vector<file_row>& rows) {
    file_columns columns;
    columns.ready_texts = true;
    FilesDetail& d = columns.detail;
    const size_t count = rows.size();
    d.ids.reserve(count);
    d.states.reserve(count);
    columns.names.reserve(count);
    columns.details.reserve(count);
    for (const file_row& row : rows) {
        d.ids.push_back(row.id);
        d.states.push_back(static_cast<FileState>(row.state));
        columns.names.push_back(row.name);
        columns.details.push_back(row.detail);
    }
    columns.selected.assign(count, false);
    for (size_t row = 0; row < count; ++row) columns.selected[row] = rows[row].selected;
    d.name_ids.assign(count, -1);
    d.sizes.assign(count, 0);
    d.percentages.assign(count, 0);
    return columns;
}

namespace {

template <typename T>
void insert_at(std::vector<T>& column, size_t row, T value) {
    column.insert(column.begin() + static_cast<std::ptrdiff_t>(row), std::move(value));
}

template <typename T>
void erase_at(std::vector<T>& column, size_t row) {
    column.erase(column.begin() + static_cast<std::ptrdiff_t>(row));
}

}  // namespace

void file_columns::set_record(size_t row, const file_row& record) {
    if (detail.ids[row] != record.id) by_id.clear();
    detail.ids[row] = record.id;
    detail.states[row] = static_cast<FileState>(record.state);
    names[row] = record.name;
    selected[row] = record.selected;
    details[row] = record.detail;
}

void file_columns::insert_record(size_t row, const file_row& record) {
    by_id.clear();
    insert_at(detail.ids, row, record.id);
    insert_at(detail.name_ids, row, -1);
    insert_at(detail.sizes, row, uint64_t{0});
    insert_at(detail.percentages, row, 0);
    insert_at(detail.states, row, static_cast<FileState>(record.state));
    insert_at(names, row, record.name);
    selected.insert(selected.begin() + static_cast<std::ptrdiff_t>(row), record.selected);
    insert_at(details, row, record.detail);
}

void file_columns::erase_row(size_t row) {
    by_id.clear();
    erase_at(detail.ids, row);
    erase_at(detail.name_ids, row);
    erase_at(detail.sizes, row);
    erase_at(detail.percentages, row);
    erase_at(detail.states, row);
    erase_at(names, row);
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(row));
    erase_at(details, row);
}

file_row file_columns::record(size_t row) const {
    return file_row{detail.ids[row], state(row), selected[row], names[row], detail_text(row)};
}

std::vector<file_row> file_columns::records() const {
    std::vector<file_row> rows;
    rows.reserve(size());
    for (size_t row = 0; row < size(); ++row) rows.push_back(record(row));
    return rows;
}

}  // namespace qv
