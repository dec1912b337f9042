#include "ui/cache/folder_subviewmodel.h"

#include <algorithm>
#include <functional>

#include "model/services.h"
#include "tree_assert.h"
#include "ui/cache/create_folder_viewmodel.h"
#include "ui/cache/file_detail_text.h"
#include "ui/cache/preview_viewmodel.h"
#include "ui/cache/rename_viewmodels.h"
#include "ui/post_to_gui.h"

namespace qv {

namespace {

// Tells the view of a change of the shared stores through `tell`, which hands
// the view `apply`; the change is made once, by the view in its
// announcement or after it returned.
template <typename Tell, typename Change>
void told_change(const std::shared_ptr<FolderView>& view, Tell tell, Change change) {
    bool applied = false;
    const std::function<void()> apply = [&] {
        if (applied) return;
        applied = true;
        change();
    };
    if (view) tell(*view, apply);
    apply();
}

// Where a row inserted before the listed row `before` goes: there, or first
// when `before` is -1 or not listed.
template <typename Store>
int insert_row(const Store& store, int before) {
    return std::max(before == -1 ? -1 : store.row_of(before), 0);
}

template <typename Store>
std::vector<int> selected_ids(const Store& store) {
    std::vector<int> ids;
    for (size_t row = 0; row < store.size(); ++row)
        if (store.selected(row)) ids.push_back(store.id(row));
    return ids;
}

template <typename Store>
std::vector<int> take_selected_ids(Store& store) {
    std::vector<int> ids;
    for (int row : store.take_selected()) ids.push_back(store.id(static_cast<size_t>(row)));
    return ids;
}

// The marked rows of the store leave it, the view told of them as one batch.
template <typename Store, typename Tell>
void remove_marked(Store& store, const std::shared_ptr<FolderView>& view, Tell tell) {
    if (!store.has_marked()) return;
    const std::vector<int> rows = store.marked_rows();
    told_change(
        view, [&rows, &tell](FolderView& v, const std::function<void()>& apply) { tell(v, rows, apply); },
        [&store] { store.compact(); });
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
                                                                 std::string name, std::shared_ptr<folder_store> dirs,
                                                                 std::shared_ptr<file_store> files, bool due) {
                                  me->apply_loaded(std::move(name), std::move(dirs), std::move(files), due);
                                  if (on_loaded) on_loaded();
                              });
    // The rows become stores here, on the model thread: the GUI thread only
    // takes them, and a folder of a million files costs it no pass. The file
    // names stay in the tree's name table, read in place.
    services_->listen_rows(folder_id_, listener,
                           [apply = std::move(apply)](std::string name, DirectoriesDetail dirs,
                                                      std::vector<std::string> dir_names, shared_files_detail files,
                                                      bool due) {
                               apply(std::move(name),
                                     std::make_shared<folder_store>(
                                         folder_columns::listed(std::move(dirs), std::move(dir_names))),
                                     std::make_shared<file_store>(file_columns::listed(std::move(files))), due);
                           });
}

// An empty tree that the sign-in is still listing is no empty folder: the
// view keeps its waiting row until that listing has been merged or has failed.
void folder_subviewmodel::apply_loaded(std::string name, std::shared_ptr<folder_store> folders,
                                       std::shared_ptr<file_store> files, bool listing_due) {
    folder_name_ = name.empty() ? "Directory" : name;
    if (form_view_) form_view_->set_title(name);
    awaiting_listing_ = listing_due && folders->size() == 0 && files->size() == 0;
    apply_listing(std::move(folders), std::move(files));
    send_rows();
}

// New stores, not the old ones changed: the view reads the old ones until it
// takes these.
void folder_subviewmodel::apply_listing(std::shared_ptr<folder_store> folders, std::shared_ptr<file_store> files) {
    folders_ = std::move(folders);
    files_ = std::move(files);
    listing_failed_ = false;
}

void folder_subviewmodel::send_rows() {
    if (!folder_view_ || awaiting_listing_) return;
    folder_view_->on_contents_rows(folders_, files_);
    if (listing_failed_) folder_view_->on_listing_failed(listing_failed_text);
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

// The rows the view names (clicks, thumbnails) count the marked rows until
// their pass has run: a marked row answers nothing.
std::vector<uint8_t> folder_subviewmodel::thumbnail(int row) {
    if (row < 0 || !files_->live(static_cast<size_t>(row))) return {};
    const int file = files_->id(static_cast<size_t>(row));
    std::vector<uint8_t> png = files_->columns().thumbnail(file);
    if (png.empty()) services_->retry_thumbnail(file);
    return png;
}

// ---- notifications --------------------------------------------------------------
//
// Progress of one transfer arrives many times a second: each notification
// finds its row through the store's lookup, not a scan of the ids, so its
// cost does not grow with the folder.

// A view that shows the rows keeps the ones that stay, and the tree keeps
// them selected: so do the new stores. Rows that stood behind a failure
// message or a waiting row were shown to nobody, and leave none selected.
void folder_subviewmodel::on_folder_listing(DirectoriesDetail dirs, FilesDetail files,
                                            std::vector<std::string> dir_names, std::vector<std::string> file_names) {
    const bool shown = folder_view_ && !awaiting_listing_ && !listing_failed_;
    awaiting_listing_ = false;
    auto folders = std::make_shared<folder_store>(folder_columns::listed(std::move(dirs), std::move(dir_names)));
    auto file_rows = std::make_shared<file_store>(file_columns::listed(std::move(files), std::move(file_names)));
    if (shown && folders_->selected_count() > 0) folders->set_selected_ids(selected_ids(*folders_), true);
    if (shown && files_->selected_count() > 0) file_rows->set_selected_ids(selected_ids(*files_), true);
    apply_listing(std::move(folders), std::move(file_rows));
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
    std::vector<row_state> changed;
    files_->for_each_listed(file_ids, [&](size_t k, int row) {
        files_->cells().states[static_cast<size_t>(row)] = states[k];
        changed.push_back(row_state{row, static_cast<int32_t>(states[k])});
    });
    if (folder_view_) folder_view_->on_file_state_change(changed);
}

void folder_subviewmodel::on_file_update(int file, int name_id, uint64_t size, int percentage, FileState state,
                                         std::vector<uint8_t> thumbnail) {
    apply_removals();
    const int row = files_->row_of(file);
    if (row < 0) return;
    const auto r = static_cast<size_t>(row);
    file_columns& cells = files_->cells();
    cells.set_name_id(r, name_id);
    cells.sizes[r] = size;
    cells.percentages[r] = percentage;
    cells.states[r] = state;
    cells.set_thumbnail(file, std::move(thumbnail));
    if (folder_view_) folder_view_->on_file_change(row, file_row_at(*files_, r));
}

void folder_subviewmodel::on_file_percentage_change(int file, int percentage) {
    apply_removals();
    const int row = files_->row_of(file);
    if (row < 0) return;
    files_->cells().percentages[static_cast<size_t>(row)] = percentage;
    if (folder_view_) folder_view_->on_file_detail_change(row, percentage_text(percentage));
}

// A batch delete arrives as one notification per row: each only marks its
// row, and the marked rows leave together, so that 10,000 removals from a
// folder of 100,000 rows cost one pass over its columns, not 10,000.
void folder_subviewmodel::on_file_delete(int file) {
    const int row = files_->row_of(file);
    if (row < 0) return;
    files_->cells().set_thumbnail(file, {});
    files_->mark_removed(static_cast<size_t>(row));
    post_removals();
}

void folder_subviewmodel::on_folder_delete(int folder) {
    const int row = folders_->row_of(folder);
    if (row < 0) return;
    folders_->mark_removed(static_cast<size_t>(row));
    post_removals();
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

void folder_subviewmodel::apply_removals() {
    remove_marked(*folders_, folder_view_, [](FolderView& view, const std::vector<int>& rows,
                                              const std::function<void()>& apply) {
        view.remove_folder_rows(rows, apply);
    });
    remove_marked(*files_, folder_view_, [](FolderView& view, const std::vector<int>& rows,
                                            const std::function<void()>& apply) {
        view.remove_file_rows(rows, apply);
    });
}

void folder_subviewmodel::on_file_rename(int file, int name_id, std::string name) {
    apply_removals();
    const int row = files_->row_of(file);
    if (row < 0) return;
    files_->cells().set_name(static_cast<size_t>(row), name_id, std::move(name));
    if (folder_view_) folder_view_->on_file_change(row, file_row_at(*files_, static_cast<size_t>(row)));
}

void folder_subviewmodel::on_folder_rename(int folder, int name_id, std::string name) {
    apply_removals();
    const int row = folders_->row_of(folder);
    if (row < 0) return;
    folders_->cells().name_ids[static_cast<size_t>(row)] = name_id;
    folders_->cells().names[static_cast<size_t>(row)] = std::move(name);
    if (folder_view_) folder_view_->on_folder_change(row, folder_row_at(*folders_, static_cast<size_t>(row)));
}

void folder_subviewmodel::on_file_insert(int file, int name_id, uint64_t size, int percentage, FileState state,
                                         std::string name, int before) {
    apply_removals();
    if (files_->row_of(file) >= 0) return;
    const int row = insert_row(*files_, before);
    file_fields fields{file, name_id, size, percentage, state, std::move(name), {}};
    const file_row told{file, static_cast<int32_t>(state), false, fields.name, file_detail_text(size, percentage)};
    told_change(
        folder_view_,
        [&](FolderView& view, const std::function<void()>& apply) { view.insert_file_row(row, told, apply); },
        [&] { files_->insert(static_cast<size_t>(row), std::move(fields)); });
}

void folder_subviewmodel::on_folder_insert(int folder, int name_id, std::string name, int before) {
    apply_removals();
    if (folders_->row_of(folder) >= 0) return;
    const int row = insert_row(*folders_, before);
    folder_fields fields{folder, name_id, std::move(name)};
    const folder_row told{folder, false, fields.name};
    told_change(
        folder_view_,
        [&](FolderView& view, const std::function<void()>& apply) { view.insert_folder_row(row, told, apply); },
        [&] { folders_->insert(static_cast<size_t>(row), std::move(fields)); });
}

// ---- selection ------------------------------------------------------------------

bool folder_subviewmodel::is_selected(int kind, int row) {
    if (row < 0) return false;
    const auto r = static_cast<size_t>(row);
    if (kind == row_kind::folder) return folders_->selected(r);
    if (kind == row_kind::file) return files_->selected(r);
    return false;
}

int folder_subviewmodel::selected_file_count() { return files_->selected_count(); }
int folder_subviewmodel::selected_folder_count() { return folders_->selected_count(); }

void folder_subviewmodel::set_selected(bool selected, std::vector<int> folder_ids, std::vector<int> file_ids) {
    if (!file_ids.empty()) files_->set_selected_ids(std::move(file_ids), selected);
    if (!folder_ids.empty()) folders_->set_selected_ids(std::move(folder_ids), selected);
}

void folder_subviewmodel::list_action(int kind, int row, int gesture) {
    const int before = selected_count();
    const bool known_gesture = static_cast<unsigned>(gesture) <= static_cast<unsigned>(list_gesture::toggle);
    const bool live = row >= 0 && (kind == row_kind::folder ? folders_->live(static_cast<size_t>(row))
                                   : kind == row_kind::file   ? files_->live(static_cast<size_t>(row))
                                                              : false);
    if (known_gesture && live) {
        const auto r = static_cast<size_t>(row);
        const bool opens = gesture == list_gesture::activate && before == 0;
        if (kind == row_kind::folder) {
            if (opens) return open_folder_row(r);
            folders_->set_selected(r, !folders_->selected(r));
            if (folder_view_) folder_view_->set_folder_selected(row, folders_->selected(r));
        } else {
            if (opens && files_->columns().states[r] == FileState::downloaded) return open_file_row(r);
            files_->set_selected(r, !files_->selected(r));
            if (folder_view_) folder_view_->set_file_selected(row, files_->selected(r));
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
                                                       folders_->id(row));
    // The completion keeps the child alive until its first listing was shown.
    child->show(folder_view_, [child] {});
}

void folder_subviewmodel::open_file_row(size_t row) {
    auto preview = std::make_shared<preview_viewmodel>(ui_callback_, screen_type_, services_, files_->id(row),
                                                       std::string(files_->columns().name(row)), folder_view_);
    preview->show([preview] {});
}

// ---- actions --------------------------------------------------------------------

void folder_subviewmodel::action(int id) {
    if (!generic_form_ || !folder_view_) return;
    apply_removals();  // the actions act on the rows as they are now
    generic_form_->set_error(id, "");
    switch (id) {
        case explorer_form::deselect_all: {
            const std::vector<int> folders = folders_->take_selected();
            const std::vector<int> files = files_->take_selected();
            if (!folders.empty() || !files.empty()) folder_view_->update_selection(folders, files);
            generic_form_->set_enabled(explorer_form::many_selected, false);
            break;
        }
        case explorer_form::select_all:
            folders_->select_all(true);
            files_->select_all(true);
            folder_view_->select_all();
            generic_form_->set_enabled(explorer_form::many_selected, true);
            break;
        case explorer_form::download:
        case explorer_form::remove: {
            if (selected_count() == 0) break;
            std::vector<int> folders = take_selected_ids(*folders_);
            std::vector<int> files = take_selected_ids(*files_);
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
    if (files_->selected_count() == 1) {
        const auto row = static_cast<size_t>(files_->first_selected());
        form_view_->open_form(std::make_shared<rename_file_subviewmodel>(ui_callback_, screen_type_, services_,
                                                                         files_->id(row), std::string(files_->columns().name(row))));
        files_->set_selected(row, false);
        folder_view_->update_selection({}, {static_cast<int>(row)});
    } else if (folders_->selected_count() == 1) {
        const auto row = static_cast<size_t>(folders_->first_selected());
        form_view_->open_form(std::make_shared<rename_folder_viewmodel>(
            ui_callback_, screen_type_, services_, folders_->id(row), folders_->columns().names[row]));
        folders_->set_selected(row, false);
        folder_view_->update_selection({static_cast<int>(row)}, {});
    } else {
        return;
    }
    generic_form_->set_enabled(explorer_form::many_selected, false);
}

// ---- previews, children, uploads ------------------------------------------------

void folder_subviewmodel::preview_file(int row) {
    if (row < 0 || !files_->live(static_cast<size_t>(row))) return;
    const auto r = static_cast<size_t>(row);
    if (files_->columns().states[r] != FileState::downloaded) return;
    std::weak_ptr<folder_subviewmodel> self = shared_from_this();
    services_->file_path(files_->id(r), [self, name = std::string(files_->columns().name(r))](FileType type, std::string path) {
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
