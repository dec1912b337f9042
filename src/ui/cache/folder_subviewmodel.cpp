#include "ui/cache/folder_subviewmodel.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "model/services.h"
#include "tree_assert.h"
#include "ui/cache/create_folder_viewmodel.h"
#include "ui/cache/file_detail_text.h"
#include "ui/cache/preview_viewmodel.h"
#include "ui/cache/rename_viewmodels.h"
#include "ui/post_to_gui.h"

namespace qv {

namespace {

// The id a removed row holds until the pass that takes it out of the columns;
// the tree's ids are never negative.
constexpr int removed_id = INT_MIN;

// Takes the rows `gone` (ascending) out of the column: the rows between two
// of them move up as one run.
template <typename Column>
void erase_rows(Column& column, const std::vector<int>& gone) {
    if (gone.empty()) return;
    auto to = column.begin() + gone.front();
    for (size_t k = 0; k < gone.size(); ++k) {
        const auto from = column.begin() + gone[k] + 1;
        const auto end = k + 1 < gone.size() ? column.begin() + gone[k + 1] : column.end();
        to = std::move(from, end, to);
    }
    column.erase(to, column.end());
}

template <typename T>
void insert_at(std::vector<T>& column, size_t row, T value) {
    column.insert(column.begin() + static_cast<std::ptrdiff_t>(row), std::move(value));
}

using id_rows = std::vector<std::pair<int, int>>;

void build_table(id_rows& table, const std::vector<int>& ids) {
    table.clear();
    table.reserve(ids.size());
    for (size_t row = 0; row < ids.size(); ++row) table.emplace_back(ids[row], static_cast<int>(row));
    std::sort(table.begin(), table.end());
}

id_rows::const_iterator find_id(id_rows::const_iterator from, id_rows::const_iterator end, int id) {
    return std::lower_bound(from, end, id, [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
}

int row_in(const id_rows& table, int id) {
    const auto found = find_id(table.begin(), table.end(), id);
    return found != table.end() && found->first == id ? found->second : -1;
}

// Keeps an exact table exact across a row inserted at `row`; a table that is
// out of date stays so and is rebuilt when next needed.
void table_insert(id_rows& table, size_t rows_before, int id, int row) {
    if (table.size() != rows_before) return;
    for (auto& entry : table)
        if (entry.second >= row) ++entry.second;
    table.insert(find_id(table.begin(), table.end(), id), {id, row});
}

// Keeps an exact table exact across the rows `gone` (ascending) taken out:
// every later row moves up by the removed rows before it. A table that was
// out of date is dropped, to be rebuilt when next needed.
void table_erase_rows(id_rows& table, size_t rows_before, const std::vector<int>& gone) {
    if (table.size() != rows_before) {
        table.clear();
        return;
    }
    // A few rows: a search among them per entry; many: where each row goes, in one array.
    std::vector<int> new_rows;
    if (gone.size() > 16) {
        new_rows.resize(rows_before);
        int next = 0;
        auto removed = gone.begin();
        for (size_t row = 0; row < rows_before; ++row) {
            const bool leaves = removed != gone.end() && *removed == static_cast<int>(row);
            if (leaves) ++removed;
            new_rows[row] = leaves ? -1 : next++;
        }
    }
    size_t to = 0;
    for (const auto& entry : table) {
        int row;
        if (!new_rows.empty()) {
            row = new_rows[static_cast<size_t>(entry.second)];
        } else {
            const auto before = std::lower_bound(gone.begin(), gone.end(), entry.second);
            row = before != gone.end() && *before == entry.second
                      ? -1
                      : entry.second - static_cast<int>(before - gone.begin());
        }
        if (row >= 0) table[to++] = {entry.first, row};
    }
    table.resize(to);
}

// Sets the bits of the listed ids among `ids` (any order) and counts the
// changes into `count`; `listed` is the id column (a removed row's id no
// longer matches its table entry).
void select_ids(std::vector<int> ids, const id_rows& table, const std::vector<int>& listed, std::vector<bool>& bits,
                bool on, int& count) {
    std::sort(ids.begin(), ids.end());
    auto from = table.begin();
    for (int id : ids) {
        from = find_id(from, table.end(), id);
        if (from == table.end()) break;
        if (from->first != id) continue;
        const auto row = static_cast<size_t>(from->second);
        if (listed[row] != id) continue;
        if (bits[row] != on) count += on ? 1 : -1;
        bits[row] = on;
    }
}

}  // namespace

folder_subviewmodel::folder_subviewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type,
                                         services* services, Diagnostic* diagnostic, int folder_id)
    : ui_callback_(std::move(ui_callback)),
      screen_type_(screen_type),
      services_(services),
      diagnostic_(diagnostic),
      folder_id_(folder_id) {}

// ---- loading and rows ---------------------------------------------------------

void folder_subviewmodel::load_folder(std::function<void()> on_loaded) {
    std::weak_ptr<folder_subviewmodel> self = shared_from_this();
    std::weak_ptr<directory_notification> listener = self;
    auto apply = gui_callback(ui_callback_, self,
                              [on_loaded = std::move(on_loaded)](const std::shared_ptr<folder_subviewmodel>& me,
                                                                 std::string name, DirectoriesDetail dirs,
                                                                 std::vector<std::string> dir_names,
                                                                 std::shared_ptr<file_columns> files, bool due) {
                                  me->apply_loaded(std::move(name), std::move(dirs), std::move(dir_names),
                                                   std::move(files), due);
                                  if (on_loaded) on_loaded();
                              });
    // The file rows become columns here, on the model thread: the GUI thread
    // only takes them, and a folder of a million files costs it no pass.
    services_->listen(folder_id_, listener,
                      [apply = std::move(apply)](std::string name, DirectoriesDetail dirs, FilesDetail files,
                                                 std::vector<std::string> dir_names,
                                                 std::vector<std::string> file_names, bool due) {
                          apply(std::move(name), std::move(dirs), std::move(dir_names),
                                std::make_shared<file_columns>(
                                    file_columns::listed(std::move(files), std::move(file_names))),
                                due);
                      });
}

// An empty tree that the sign-in is still listing is no empty folder: the
// view keeps its waiting row until that listing has been merged or has failed.
void folder_subviewmodel::apply_loaded(std::string name, DirectoriesDetail dirs, std::vector<std::string> dir_names,
                                       std::shared_ptr<file_columns> files, bool listing_due) {
    folder_name_ = name.empty() ? "Directory" : name;
    if (form_view_) form_view_->set_title(name);
    awaiting_listing_ = listing_due && dir_names.empty() && files->size() == 0;
    apply_listing(std::move(dirs), std::move(dir_names), std::move(files));
    send_rows();
}

void folder_subviewmodel::apply_listing(DirectoriesDetail dirs, std::vector<std::string> dir_names,
                                        std::shared_ptr<file_columns> files) {
    folder_selected_.assign(dir_names.size(), false);
    selected_folder_count_ = 0;
    selected_file_count_ = 0;
    folder_rows_by_id_.clear();
    marked_folder_rows_.clear();
    marked_file_rows_.clear();
    folders_detail_ = std::move(dirs);
    folder_names_ = std::move(dir_names);
    // New columns, not the old ones changed: the view reads the old ones
    // until it takes these.
    files_ = std::move(files);
    listing_failed_ = false;
}

// The file rows go over as the columns themselves; only the folder rows are
// made into records.
void folder_subviewmodel::send_rows() {
    if (!folder_view_ || awaiting_listing_) return;
    std::vector<folder_row> folders;
    folders.reserve(folder_names_.size());
    for (size_t row = 0; row < folder_names_.size(); ++row) folders.push_back(make_folder_row(row));
    folder_view_->on_contents_columns(folders, files_);
    if (listing_failed_) folder_view_->on_listing_failed(listing_failed_text);
}

file_row folder_subviewmodel::make_file_row(size_t row) const {
    return files_->record(row);
}

folder_row folder_subviewmodel::make_folder_row(size_t row) const {
    return folder_row{folders_detail_.ids[row], folder_selected_[row], folder_names_[row]};
}

void folder_subviewmodel::set_view(const std::shared_ptr<FolderView>& view) {
    apply_removals();  // the view let go hears of them; a new one is sent the rows without them
    folder_view_ = view;
    send_rows();
}

void folder_subviewmodel::on_load(const std::shared_ptr<FormView>& form_view,
                                  const std::shared_ptr<GenericForm>& form) {
    if (!form_view && !form) return;
    form_view_ = form_view;
    generic_form_ = form;
    if (form_view_) form_view_->set_title(folder_name_);
}

std::vector<uint8_t> folder_subviewmodel::thumbnail(int row) {
    if (row < 0 || !file_row_live(static_cast<size_t>(row))) return {};
    std::vector<uint8_t> png = files_->thumbnail(files_->detail.ids[static_cast<size_t>(row)]);
    if (png.empty()) services_->retry_thumbnail(files_->detail.ids[static_cast<size_t>(row)]);
    return png;
}

// ---- lookups --------------------------------------------------------------------

const id_rows& folder_subviewmodel::file_rows_by_id() { return files_->rows_by_id(); }

const id_rows& folder_subviewmodel::folder_rows_by_id() {
    if (folder_rows_by_id_.size() != folders_detail_.ids.size()) build_table(folder_rows_by_id_, folders_detail_.ids);
    return folder_rows_by_id_;
}

// Progress of one transfer arrives many times a second: a lookup in the
// sorted table, not a scan of the id column, so its cost does not grow with
// the folder.
int folder_subviewmodel::file_row_of(int file) {
    const int row = row_in(file_rows_by_id(), file);
    return row >= 0 && files_->detail.ids[static_cast<size_t>(row)] == file ? row : -1;
}

int folder_subviewmodel::folder_row_of(int folder) {
    const int row = row_in(folder_rows_by_id(), folder);
    return row >= 0 && folders_detail_.ids[static_cast<size_t>(row)] == folder ? row : -1;
}

// A row the view shows that no removal has marked: the rows the view names
// (clicks, thumbnails) count the marked rows until their pass has run.
bool folder_subviewmodel::file_row_live(size_t row) const {
    return row < files_->detail.ids.size() && files_->detail.ids[row] != removed_id;
}

bool folder_subviewmodel::folder_row_live(size_t row) const {
    return row < folders_detail_.ids.size() && folders_detail_.ids[row] != removed_id;
}

// ---- notifications --------------------------------------------------------------

void folder_subviewmodel::on_folder_listing(DirectoriesDetail dirs, FilesDetail files,
                                            std::vector<std::string> dir_names, std::vector<std::string> file_names) {
    awaiting_listing_ = false;
    apply_listing(std::move(dirs), std::move(dir_names),
                  std::make_shared<file_columns>(file_columns::listed(std::move(files), std::move(file_names))));
    send_rows();
}

void folder_subviewmodel::on_folder_listing_failed() {
    apply_removals();
    awaiting_listing_ = false;
    listing_failed_ = true;
    if (folder_view_) folder_view_->on_listing_failed(listing_failed_text);
}

void folder_subviewmodel::on_state_changes(std::vector<int> file_ids, std::vector<FileState> states) {
    QV_TREE_ASSERT(std::is_sorted(file_ids.begin(), file_ids.end()), "folder_subviewmodel::on_state_changes",
                   __FILE__);
    QV_TREE_ASSERT(states.size() >= file_ids.size(), "folder_subviewmodel::on_state_changes", __FILE__);
    apply_removals();
    const id_rows& table = file_rows_by_id();
    std::vector<row_state> changed;
    auto from = table.begin();
    for (size_t k = 0; k < file_ids.size(); ++k) {
        from = find_id(from, table.end(), file_ids[k]);
        if (from == table.end()) break;
        if (from->first != file_ids[k]) continue;
        files_->detail.states[static_cast<size_t>(from->second)] = states[k];
        changed.push_back(row_state{from->second, static_cast<int32_t>(states[k])});
    }
    if (folder_view_) folder_view_->on_file_state_change(changed);
}

void folder_subviewmodel::on_file_update(int file, int name_id, uint64_t size, int percentage, FileState state,
                                         std::vector<uint8_t> thumbnail) {
    apply_removals();
    const int row = file_row_of(file);
    if (row < 0) return;
    const auto r = static_cast<size_t>(row);
    files_->detail.name_ids[r] = name_id;
    files_->detail.sizes[r] = size;
    files_->detail.percentages[r] = percentage;
    files_->detail.states[r] = state;
    files_->set_thumbnail(file, std::move(thumbnail));
    if (folder_view_) folder_view_->on_file_change(row, make_file_row(r));
}

void folder_subviewmodel::on_file_percentage_change(int file, int percentage) {
    apply_removals();
    const int row = file_row_of(file);
    if (row < 0) return;
    files_->detail.percentages[static_cast<size_t>(row)] = percentage;
    if (folder_view_) folder_view_->on_file_detail_change(row, percentage_text(percentage));
}

// A batch delete arrives as one notification per row: each only marks its
// row, and the marked rows leave together, so that 10,000 removals from a
// folder of 100,000 rows cost one pass over its columns, not 10,000.
void folder_subviewmodel::on_file_delete(int file) {
    const int row = file_row_of(file);
    if (row < 0) return;
    mark_file_removed(static_cast<size_t>(row));
    post_removals();
}

void folder_subviewmodel::on_folder_delete(int folder) {
    const int row = folder_row_of(folder);
    if (row < 0) return;
    mark_folder_removed(static_cast<size_t>(row));
    post_removals();
}

void folder_subviewmodel::mark_file_removed(size_t row) {
    if (files_->selected[row]) --selected_file_count_;
    files_->selected[row] = false;
    files_->set_thumbnail(files_->detail.ids[row], {});
    files_->detail.ids[row] = removed_id;
    marked_file_rows_.push_back(static_cast<int>(row));
}

void folder_subviewmodel::mark_folder_removed(size_t row) {
    if (folder_selected_[row]) --selected_folder_count_;
    folder_selected_[row] = false;
    folders_detail_.ids[row] = removed_id;
    marked_folder_rows_.push_back(static_cast<int>(row));
}

void folder_subviewmodel::post_removals() {
    if (!ui_callback_) return apply_removals();
    if (removals_posted_) return;
    removals_posted_ = true;
    post_while_alive(ui_callback_, weak_from_this(), [](const std::shared_ptr<folder_subviewmodel>& me) {
        me->removals_posted_ = false;
        me->apply_removals();
    });
}

// The view is told from the highest row down, so that every row it is told
// is still the row it shows. Folder rows leave the columns first (the view
// keeps records of its own), file rows last: the view reads those from the
// columns, where each stays, marked, until its removal has been told.
void folder_subviewmodel::apply_removals() {
    if (!marked_folder_rows_.empty()) {
        const std::vector<int> gone = compact_folder_rows();
        if (folder_view_)
            for (auto row = gone.rbegin(); row != gone.rend(); ++row) folder_view_->on_folder_remove(*row);
    }
    if (!marked_file_rows_.empty()) {
        std::sort(marked_file_rows_.begin(), marked_file_rows_.end());
        if (folder_view_)
            for (auto row = marked_file_rows_.rbegin(); row != marked_file_rows_.rend(); ++row)
                folder_view_->on_file_remove(*row);
        compact_file_rows();
    }
}

void folder_subviewmodel::compact_file_rows() {
    std::vector<int> gone;
    gone.swap(marked_file_rows_);
    std::sort(gone.begin(), gone.end());
    table_erase_rows(files_->by_id, files_->detail.ids.size(), gone);
    erase_rows(files_->detail.ids, gone);
    erase_rows(files_->detail.name_ids, gone);
    erase_rows(files_->detail.sizes, gone);
    erase_rows(files_->detail.percentages, gone);
    erase_rows(files_->detail.states, gone);
    erase_rows(files_->names, gone);
    erase_rows(files_->selected, gone);
}

std::vector<int> folder_subviewmodel::compact_folder_rows() {
    std::vector<int> gone;
    gone.swap(marked_folder_rows_);
    std::sort(gone.begin(), gone.end());
    table_erase_rows(folder_rows_by_id_, folders_detail_.ids.size(), gone);
    erase_rows(folders_detail_.ids, gone);
    erase_rows(folders_detail_.name_ids, gone);
    erase_rows(folder_names_, gone);
    erase_rows(folder_selected_, gone);
    return gone;
}

void folder_subviewmodel::on_file_rename(int file, int name_id, std::string name) {
    apply_removals();
    const int row = file_row_of(file);
    if (row < 0) return;
    files_->detail.name_ids[static_cast<size_t>(row)] = name_id;
    files_->names[static_cast<size_t>(row)] = std::move(name);
    if (folder_view_) folder_view_->on_file_change(row, make_file_row(static_cast<size_t>(row)));
}

void folder_subviewmodel::on_folder_rename(int folder, int name_id, std::string name) {
    apply_removals();
    const int row = folder_row_of(folder);
    if (row < 0) return;
    folders_detail_.name_ids[static_cast<size_t>(row)] = name_id;
    folder_names_[static_cast<size_t>(row)] = std::move(name);
    if (folder_view_) folder_view_->on_folder_change(row, make_folder_row(static_cast<size_t>(row)));
}

void folder_subviewmodel::on_file_insert(int file, int name_id, uint64_t size, int percentage, FileState state,
                                         std::string name, int before) {
    apply_removals();
    if (file_row_of(file) >= 0) return;
    const int before_row = before == -1 ? -1 : file_row_of(before);
    const int row = std::max(before_row, 0);
    const auto r = static_cast<size_t>(row);
    table_insert(files_->by_id, files_->names.size(), file, row);
    insert_at(files_->detail.ids, r, file);
    insert_at(files_->detail.name_ids, r, name_id);
    insert_at(files_->detail.sizes, r, size);
    insert_at(files_->detail.percentages, r, percentage);
    insert_at(files_->detail.states, r, state);
    insert_at(files_->names, r, std::move(name));
    files_->selected.insert(files_->selected.begin() + row, false);
    if (folder_view_) folder_view_->on_file_added(row, make_file_row(r));
}

void folder_subviewmodel::on_folder_insert(int folder, int name_id, std::string name, int before) {
    apply_removals();
    if (folder_row_of(folder) >= 0) return;
    const int before_row = before == -1 ? -1 : folder_row_of(before);
    const int row = std::max(before_row, 0);
    const auto r = static_cast<size_t>(row);
    table_insert(folder_rows_by_id_, folder_names_.size(), folder, row);
    insert_at(folders_detail_.ids, r, folder);
    insert_at(folders_detail_.name_ids, r, name_id);
    insert_at(folder_names_, r, std::move(name));
    folder_selected_.insert(folder_selected_.begin() + row, false);
    if (folder_view_) folder_view_->on_folder_added(row, make_folder_row(r));
}

// ---- selection ------------------------------------------------------------------

bool folder_subviewmodel::is_selected(int kind, int row) {
    if (row < 0) return false;
    const auto r = static_cast<size_t>(row);
    if (kind == row_kind::folder) return r < folder_selected_.size() && folder_selected_[r];
    if (kind == row_kind::file) return r < files_->selected.size() && files_->selected[r];
    return false;
}

int folder_subviewmodel::selected_file_count() { return selected_file_count_; }
int folder_subviewmodel::selected_folder_count() { return selected_folder_count_; }

void folder_subviewmodel::set_selected(bool selected, std::vector<int> folder_ids, std::vector<int> file_ids) {
    if (!file_ids.empty())
        select_ids(std::move(file_ids), file_rows_by_id(), files_->detail.ids, files_->selected, selected,
                   selected_file_count_);
    if (!folder_ids.empty())
        select_ids(std::move(folder_ids), folder_rows_by_id(), folders_detail_.ids, folder_selected_, selected,
                   selected_folder_count_);
}

void folder_subviewmodel::set_file_bit(size_t row, bool on) {
    if (files_->selected[row] != on) selected_file_count_ += on ? 1 : -1;
    files_->selected[row] = on;
}

void folder_subviewmodel::set_folder_bit(size_t row, bool on) {
    if (folder_selected_[row] != on) selected_folder_count_ += on ? 1 : -1;
    folder_selected_[row] = on;
}

std::vector<int> folder_subviewmodel::take_selected_file_rows() {
    std::vector<int> rows;
    for (size_t row = 0; row < files_->selected.size(); ++row)
        if (files_->selected[row]) rows.push_back(static_cast<int>(row));
    files_->selected.assign(files_->selected.size(), false);
    selected_file_count_ = 0;
    return rows;
}

std::vector<int> folder_subviewmodel::take_selected_folder_rows() {
    std::vector<int> rows;
    for (size_t row = 0; row < folder_selected_.size(); ++row)
        if (folder_selected_[row]) rows.push_back(static_cast<int>(row));
    folder_selected_.assign(folder_selected_.size(), false);
    selected_folder_count_ = 0;
    return rows;
}

std::vector<int> folder_subviewmodel::take_selected_file_ids() {
    std::vector<int> ids;
    for (int row : take_selected_file_rows()) ids.push_back(files_->detail.ids[static_cast<size_t>(row)]);
    return ids;
}

std::vector<int> folder_subviewmodel::take_selected_folder_ids() {
    std::vector<int> ids;
    for (int row : take_selected_folder_rows()) ids.push_back(folders_detail_.ids[static_cast<size_t>(row)]);
    return ids;
}

void folder_subviewmodel::list_action(int kind, int row, int gesture) {
    const int before = selected_count();
    const bool known_gesture = static_cast<unsigned>(gesture) <= static_cast<unsigned>(list_gesture::toggle);
    const bool live = row >= 0 && (kind == row_kind::folder ? folder_row_live(static_cast<size_t>(row))
                                   : kind == row_kind::file   ? file_row_live(static_cast<size_t>(row))
                                                              : false);
    if (known_gesture && live) {
        const auto r = static_cast<size_t>(row);
        const bool opens = gesture == list_gesture::activate && before == 0;
        if (kind == row_kind::folder) {
            if (opens) return open_folder_row(r);
            set_folder_bit(r, !folder_selected_[r]);
            if (folder_view_) folder_view_->set_folder_selected(row, folder_selected_[r]);
        } else {
            if (opens && files_->detail.states[r] == FileState::downloaded) return open_file_row(r);
            set_file_bit(r, !files_->selected[r]);
            if (folder_view_) folder_view_->set_file_selected(row, files_->selected[r]);
        }
    }
    update_enables(before, selected_count());
}

// The rule behind the enable slots as a toggle moves the count by one: only
// the crossings at the count's low end change them. The first selected row
// enables one_selected, a second enables many_selected, and deselecting the
// last row disables many_selected; one_selected, once enabled, stays so, and
// counts above two change nothing. The actions that clear or fill the whole
// selection (action) set many_selected to match.
void folder_subviewmodel::update_enables(int before, int after) {
    if (!generic_form_ || after > 2 || before > 2 || after == before) return;
    if (after == 1) generic_form_->set_enabled(explorer_form::one_selected, true);
    if (after == 0) generic_form_->set_enabled(explorer_form::many_selected, false);
    if (after == 2) generic_form_->set_enabled(explorer_form::many_selected, true);
}

void folder_subviewmodel::open_folder_row(size_t row) {
    auto child = std::make_shared<folder_subviewmodel>(ui_callback_, screen_type_, services_, diagnostic_,
                                                       folders_detail_.ids[row]);
    // The completion keeps the child alive until its first listing was shown.
    child->show(folder_view_, [child] {});
}

void folder_subviewmodel::open_file_row(size_t row) {
    auto preview = std::make_shared<preview_viewmodel>(ui_callback_, screen_type_, services_, files_->detail.ids[row],
                                                       files_->names[row], folder_view_);
    preview->show([preview] {});
}

// ---- actions --------------------------------------------------------------------

void folder_subviewmodel::action(int id) {
    if (!generic_form_ || !folder_view_) return;
    apply_removals();  // the actions act on the rows as they are now
    generic_form_->set_error(id, "");
    switch (id) {
        case explorer_form::deselect_all: {
            const std::vector<int> folders = take_selected_folder_rows();
            const std::vector<int> files = take_selected_file_rows();
            if (!folders.empty() || !files.empty()) folder_view_->update_selection(folders, files);
            generic_form_->set_enabled(explorer_form::many_selected, false);
            break;
        }
        case explorer_form::select_all:
            folder_selected_.assign(folder_selected_.size(), true);
            files_->selected.assign(files_->selected.size(), true);
            selected_folder_count_ = static_cast<int>(folder_selected_.size());
            selected_file_count_ = static_cast<int>(files_->selected.size());
            folder_view_->select_all();
            generic_form_->set_enabled(explorer_form::many_selected, true);
            break;
        case explorer_form::download:
        case explorer_form::remove: {
            if (selected_count() == 0) break;
            std::vector<int> folders = take_selected_folder_ids();
            std::vector<int> files = take_selected_file_ids();
            if (id == explorer_form::download)
                services_->schedule_batch_download(std::move(folders), std::move(files));
            else
                services_->schedule_batch_delete(std::move(folders), std::move(files));
            generic_form_->set_enabled(explorer_form::many_selected, false);
            break;
        }
        case explorer_form::rename: rename_selected(); break;
        case explorer_form::create_folder:
            if (form_view_)
                form_view_->open_form(
                    std::make_shared<create_folder_viewmodel>(ui_callback_, screen_type_, services_, folder_id_));
            break;
        default: break;
    }
}

void folder_subviewmodel::rename_selected() {
    if (!form_view_) return;
    if (selected_file_count_ == 1) {
        const auto row = static_cast<size_t>(
            std::distance(files_->selected.begin(), std::find(files_->selected.begin(), files_->selected.end(), true)));
        form_view_->open_form(std::make_shared<rename_file_subviewmodel>(ui_callback_, screen_type_, services_,
                                                                         files_->detail.ids[row], files_->names[row]));
        set_file_bit(row, false);
        folder_view_->update_selection({}, {static_cast<int>(row)});
    } else if (selected_folder_count_ == 1) {
        const auto row = static_cast<size_t>(std::distance(
            folder_selected_.begin(), std::find(folder_selected_.begin(), folder_selected_.end(), true)));
        form_view_->open_form(std::make_shared<rename_folder_viewmodel>(ui_callback_, screen_type_, services_,
                                                                        folders_detail_.ids[row], folder_names_[row]));
        set_folder_bit(row, false);
        folder_view_->update_selection({static_cast<int>(row)}, {});
    } else {
        return;
    }
    generic_form_->set_enabled(explorer_form::many_selected, false);
}

// ---- previews, children, uploads ------------------------------------------------

void folder_subviewmodel::preview_file(int row) {
    if (row < 0 || !file_row_live(static_cast<size_t>(row))) return;
    const auto r = static_cast<size_t>(row);
    if (files_->detail.states[r] != FileState::downloaded) return;
    std::weak_ptr<folder_subviewmodel> self = shared_from_this();
    services_->file_path(files_->detail.ids[r], [self, name = files_->names[r]](FileType type, std::string path) {
        auto me = self.lock();
        if (!me || !me->folder_view_) return;
        open_preview(*me->folder_view_, type, nullptr, name, path);
    });
}

std::shared_ptr<CombinedViewmodel> folder_subviewmodel::child_viewmodel(int folder) {
    auto child = std::make_shared<folder_subviewmodel>(ui_callback_, screen_type_, services_, diagnostic_, folder);
    child->load_folder({});
    return child;
}

void folder_subviewmodel::show(std::shared_ptr<FolderView> view, std::function<void()> on_shown) {
    if (!view) return;
    auto self = shared_from_this();
    view->show_folder(self, self);
    // The view is held until the first listing was applied.
    load_folder([view, on_shown = std::move(on_shown)] {
        if (on_shown) on_shown();
    });
}

std::shared_ptr<FormViewmodel> folder_subviewmodel::as_form_viewmodel() { return shared_from_this(); }
std::shared_ptr<FolderViewmodel> folder_subviewmodel::as_folder_viewmodel() { return shared_from_this(); }

void folder_subviewmodel::file_upload(std::string name, std::string local_path, std::vector<uint8_t> thumbnail) {
    services_->file_upload(folder_id_, name, local_path, std::move(thumbnail));
}

void folder_subviewmodel::files_upload(std::vector<std::string> names, std::vector<std::string> local_paths,
                                       std::vector<std::vector<uint8_t>> thumbnails) {
    services_->files_upload(folder_id_, names, local_paths, thumbnails);
}

void folder_subviewmodel::upload_all(std::string base_directory, std::vector<std::string> files,
                                     std::vector<std::string> folders) {
    services_->upload_all(folder_id_, base_directory, files, folders);
}

std::string folder_subviewmodel::unwritten_files_text(int count) {
    if (count == 1) return "One file of this save could not be written. The log names it.";
    return std::to_string(count) + " files of this save could not be written. The log names them.";
}

void folder_subviewmodel::save_all(std::string destination, std::vector<int> folder_ids, std::vector<int> file_ids) {
    std::weak_ptr<folder_subviewmodel> self = shared_from_this();
    services_->save_all(destination, folder_ids, file_ids, [self](int unwritten) {
        auto me = self.lock();
        if (me && me->generic_form_) me->generic_form_->show_message(unwritten_files_text(unwritten));
    });
}

}  // namespace qv
