/*
 * Keeps one expanded folder's rows in the tree in step with its stores of sub-folders and files.
 * The model reads cells through row_data, while the listing and row calls change the stores and
 * tell the model inside its own insert, remove or replace steps, so Qt does not see a store that
 * disagrees with the row count. When the node can't be shown, the stores are still changed and the
 * model is told nothing. Stores handed over as shared pointers are read only here; rows handed as
 * records go into own stores, which this code edits itself. Folder rows come first and file rows
 * follow, so a file's tree row is its file row plus the folder count.
 */
#include "platform/qt/views/folder_view.h"

#include <algorithm>
#include <climits>

#include <QImage>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTimer>

#include "platform/qt/qt_assert.h"
#include "platform/qt/views/open_copy.h"
#include "ui/row_changes.h"

namespace qv {

namespace {

// The length is passed because a string_view need not end in a zero byte.
QString utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Returns a null icon when the bytes don't decode as PNG. QPixmap ties this to the GUI thread.
QIcon thumbnail_icon(const std::vector<uint8_t>& png) {
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return QIcon();
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

// The view registers itself with the model here, and child_view and rebuild_rows find it again
// through that registration. The root and owner are held weakly, so a view does not keep its
// parent alive.
folder_view::folder_view(std::weak_ptr<folder_view_root> root, std::weak_ptr<folder_view_owner> owner, int folder_id,
                         std::shared_ptr<FolderViewmodel> folder_viewmodel,
                         std::shared_ptr<FormViewmodel> form_viewmodel, explorer_model* model,
                         std::shared_ptr<const row_icon_set> icons)
    : root_(std::move(root)),
      owner_(std::move(owner)),
      folder_id_(folder_id),
      folder_viewmodel_(std::move(folder_viewmodel)),
      form_viewmodel_(std::move(form_viewmodel)),
      model_(model),
      icons_(std::move(icons)) {
    if (model_) model_->attach(this);
}

// After release the model pointer is already cleared, so the view is not detached a second time.
folder_view::~folder_view() {
    if (model_) model_->detach(this);
}

// ---- nodes ------------------------------------------------------------------------

QModelIndex folder_view::own_node_index() {
    // The position is asked for afresh on each call, because rows inserted or removed above the
    // folder move it. An owner that is itself a folder_view answers through its own node, so the
    // question climbs the tree; if one ancestor has no valid node, the answer here is invalid too.
    auto owner = owner_.lock();
    return owner ? owner->find_node_for_folder(folder_id_) : QModelIndex();
}

// Gives a valid index only while the node's children are the stores' rows. With a listing failure
// the single child is the message, so row operations must not address it. Callers treat an invalid
// index as a cue to change the stores and leave the model alone.
QModelIndex folder_view::own_row_node() {
    return on_screen() && listing_failure_.empty() ? own_node_index() : QModelIndex();
}

// Folder rows start at row 0 of the node, so the row found needs no offset. Returns an invalid
// index when the folder is not listed here or this view's rows are not shown.
QModelIndex folder_view::find_node_for_folder(int folder_id) {
    const int row = row_of_folder(folder_id);
    if (row < 0) return QModelIndex();
    const QModelIndex node = own_row_node();
    return node.isValid() ? model_->index(row, 0, node) : QModelIndex();
}

// The model looks views up by folder id alone, so the owner is compared too: a view of the same id
// that hangs under another owner is not this view's to reset. The cast makes both sides pointers
// to the same base before they are compared.
folder_view* folder_view::child_view(int folder_id) const {
    folder_view* child = model_ ? model_->view_of(folder_id) : nullptr;
    if (!child || child == this) return nullptr;
    auto owner = child->owner_.lock();
    return owner.get() == static_cast<const folder_view_owner*>(this) ? child : nullptr;
}

// The sub-folders' nodes are made afresh: each shows its placeholder until it is expanded again.
void folder_view::forget_child_rows() {
    // Only direct children are reset. Deeper views are reset when their own parent is expanded
    // again, since rebuild_rows calls this for each view it fills.
    if (!model_) return;
    const folder_view_owner* self = this;
    model_->for_each_view([self](folder_view* v) {
        if (v->owner_.lock().get() == self) v->rows_shown_ = false;
    });
}

// ---- what the model reads --------------------------------------------------------

int folder_view::folder_at_row(int row) const {
    // Returns -1 for a file row, for a row out of range, and for each row while the failure
    // message stands in for the listing.
    if (!listing_failure_.empty() || row < 0 || static_cast<size_t>(row) >= folder_count()) return -1;
    return folders_->id(store_row(row_kind::folder, static_cast<size_t>(row)));
}

// Takes a row as the tree shows it, which differs from the store row while some rows are hidden
// during a removal or relisting; store_row translates. With 3 folders shown, tree row 4 is the
// file shown at 1.
QVariant folder_view::row_data(int row, int column, int role) const {
    if (row < 0) return QVariant();
    // A failed listing has one row with text in the first column only. It carries no cookie, so it
    // can't be taken for a file or folder.
    if (!listing_failure_.empty()) {
        if (row == 0 && column == 0 && role == Qt::DisplayRole) return utf8(listing_failure_);
        return QVariant();
    }
    const auto r = static_cast<size_t>(row);
    const size_t folders = folder_count();
    if (r < folders) {
        const size_t at = store_row(row_kind::folder, r);
        switch (role) {
        case cookie_role: return file_desc::for_folder(folders_->id(at)).to_variant();
        case Qt::DisplayRole: return column == 0 ? QVariant(utf8(folders_->columns().names[at])) : QVariant();
        case Qt::DecorationRole: return column == 0 ? QVariant((*icons_)[row_icon::folder]) : QVariant();
        case Qt::TextAlignmentRole: return column == 1 ? QVariant(int(Qt::AlignRight)) : QVariant();
        default: return QVariant();
        }
    }
    // Rows past the last file give an empty value, not a read beyond the store.
    if (!file_listed(r - folders)) return QVariant();
    const size_t f = store_row(row_kind::file, r - folders);
    const file_columns& files = files_->columns();
    switch (role) {
    case cookie_role: return file_desc::for_file(folder_id_, files_->id(f)).to_variant();
    case Qt::DisplayRole: return column == 0 ? utf8(files.name(f)) : utf8(detail_of(f));
    case Qt::TextAlignmentRole: return column == 1 ? QVariant(int(Qt::AlignRight)) : QVariant();
    case Qt::DecorationRole: {
        if (column != 0) return QVariant();
        const int state = files.state(f);
        // A thumbnail is used only while the file is in the downloaded state; otherwise the icon
        // follows the state and the name.
        if (state == static_cast<int>(FileState::downloaded)) {
            auto picture = pictures_.find(files_->id(f));
            if (picture != pictures_.end()) return picture->second;
        }
        return (*icons_)[file_row_icon(state, files.name(f))];
    }
    default: return QVariant();
    }
}

// `row` is a store row.
std::string folder_view::detail_of(size_t row) const {
    // A detail told since the stores were taken wins over the store's text. It is keyed by file
    // id, so it stays with its file when rows move.
    if (!details_.empty()) {
        auto told = details_.find(files_->id(row));
        if (told != details_.end()) return told->second;
    }
    return files_->columns().detail_text(row);
}

// Takes a shown row and returns a copy of the record, with the detail the tree shows in place of
// the store's own.
file_row folder_view::file_at(size_t row) const {
    const size_t at = store_row(row_kind::file, row);
    file_row record = file_row_at(*files_, at);
    record.detail = detail_of(at);
    return record;
}

std::vector<file_row> folder_view::files() const {
    std::vector<file_row> rows;
    for (size_t row = 0; file_listed(row); ++row) rows.push_back(file_at(row));
    return rows;
}

std::vector<folder_row> folder_view::folders() const {
    std::vector<folder_row> rows;
    for (size_t row = 0; row < folder_count(); ++row) rows.push_back(folder_at(row));
    return rows;
}

// `row` is a store row of a file the tree shows.
void folder_view::update_picture(size_t row) {
    // The store row doubles as the viewmodel's file index in the thumbnail call, so the store must
    // already match the viewmodel's order when this runs. A file that is not downloaded, or has no
    // thumbnail, loses any picture kept under its id.
    if (row >= files_->size()) return;
    const int id = files_->id(row);
    if (files_->columns().state(row) != static_cast<int>(FileState::downloaded)) {
        pictures_.erase(id);
        return;
    }
    std::vector<uint8_t> png = folder_viewmodel_ ? folder_viewmodel_->thumbnail(static_cast<int>(row))
                                                 : std::vector<uint8_t>{};
    if (png.empty())
        pictures_.erase(id);
    else
        pictures_[id] = thumbnail_icon(png);
}

// ---- rebuild and release ---------------------------------------------------------

// The change runs between the model's removal of the placeholder and its
// insertion of the rows, so that Qt reads the old rows until they are gone.
void folder_view::rebuild_rows(const std::function<void()>& change) {
    // A view that is no longer the model's registered one for this folder must not touch the node,
    // which now belongs to its successor.
    const QModelIndex node =
        model_ && model_->view_of(folder_id_) == this ? own_node_index() : QModelIndex();
    // Nothing is on screen to replace, but the change must still reach the stores.
    if (!node.isValid()) {
        if (change) change();
        return;
    }
    // Expanding a node whose rows are already there is a no-op; replacing them would collapse its
    // sub-folders and make new nodes.
    if (rows_shown_ && !change) return;
    model_->replace_children(node, [this, &change] {
        if (change) change();
        // Set for a failed listing as well, because the message row also replaces the placeholder.
        rows_shown_ = true;
        forget_child_rows();
        pictures_.clear();
        if (!listing_failure_.empty()) return;
        // Pictures were just cleared, so only downloaded files need a lookup; the rest take their
        // icon from row_data.
        const std::vector<FileState>& states = files_->columns().states;
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i] == FileState::downloaded) update_picture(i);
    });
}

// Swaps the stores without telling the model, so callers wrap it in a rebuild or hide the rows
// that differ first. Dropping the own stores marks the new ones as read only; on_contents_change
// puts its own back afterwards. Details told for the old stores and any listing failure end here.
void folder_view::take_stores(std::shared_ptr<const folder_store> folders, std::shared_ptr<const file_store> files) {
    folders_ = std::move(folders);
    files_ = std::move(files);
    own_folders_.reset();
    own_files_.reset();
    details_.clear();
    listing_failure_.clear();
}

// Compares what the tree shows of a file before and after, so unchanged rows need no repaint. The
// two row arguments index different stores: earlier_row the current one, row the new one.
bool folder_view::same_file_row(const file_store& now, size_t earlier_row, size_t row) const {
    const file_columns& a = files_->columns();
    const file_columns& b = now.columns();
    if (a.states[earlier_row] != b.states[row] || a.name(earlier_row) != b.name(row)) return false;
    // The shown detail text against the new one, compared in place where both are kept as texts.
    const auto told = details_.empty() ? details_.end() : details_.find(a.ids[earlier_row]);
    // Progress told earlier is what the tree shows now, so it is the text to compare, not the old
    // store's.
    if (told != details_.end()) {
        if (told->second != b.detail_text(row)) return false;
    } else if (a.given_texts && b.given_texts) {
        if (a.details[earlier_row] != b.details[row]) return false;
    } else if (a.given_texts || b.given_texts) {
        // One side keeps ready texts and the other sizes and percentages, so both are turned into
        // text to be comparable.
        if (a.detail_text(earlier_row) != b.detail_text(row)) return false;
    } else if (a.sizes[earlier_row] != b.sizes[row] || a.percentages[earlier_row] != b.percentages[row]) {
        return false;
    }
    // The states are equal by now, so a thumbnail can matter only when both sides are downloaded.
    return b.states[row] != FileState::downloaded || a.thumbnail(a.ids[earlier_row]) == b.thumbnail(b.ids[row]);
}

// The rows that stay are the same rows in the same order before and after
// the stores are swapped, so the model reads them unchanged in between; only
// their values may differ until the repaint told last.
void folder_view::relist(const QModelIndex& node, std::shared_ptr<const folder_store> folders,
                         std::shared_ptr<const file_store> files) {
    // Both comparisons must finish before any row is hidden or the stores are swapped: rows gone
    // are numbered in the old stores, rows come and changed in the new ones.
    const row_changes folder_changes = compare_rows(*folders_, *folders, [&](size_t earlier, size_t row) {
        return folders_->columns().names[earlier] == folders->columns().names[row];
    });
    const row_changes file_changes = compare_rows(
        *files_, *files, [&](size_t earlier, size_t row) { return same_file_row(*files, earlier, row); });
    // The file rows lie below the folder rows: they leave first and come last.
    hide_rows(node, row_kind::file, file_changes.gone, {});
    // Folder rows go second because the file rows' offset is the shown folder count, which this
    // call lowers.
    hide_rows(node, row_kind::folder, folder_changes.gone, {});
    // From here the new stores are read, still with the old hidden runs, so the loop below must
    // replace those runs before the model is told anything more.
    take_stores(std::move(folders), std::move(files));
    for (int kind : {row_kind::folder, row_kind::file}) {
        hidden_runs& hidden = hidden_[kind];
        hidden = hidden_runs();
        const auto& come = kind == row_kind::folder ? folder_changes.come : file_changes.come;
        // Stored highest run first, so that reveal_rows takes the lowest from the back. If rows 1
        // to 2 and row 5 are new, the runs are (5, 1) and (1, 2), and 3 rows are hidden.
        hidden.runs.assign(come.rbegin(), come.rend());
        for (const auto& run : come) hidden.rows += static_cast<size_t>(run.second);
    }
    // A folder row that comes is a new node: it shows its placeholder until it is expanded.
    for (const auto& run : folder_changes.come)
        for (int row = run.first; row < run.first + run.second; ++row)
            if (folder_view* child = child_view(folders_->id(static_cast<size_t>(row)))) child->rows_shown_ = false;
    // Folders come back first, so the file rows' offset is final when they are inserted.
    reveal_rows(node, row_kind::folder);
    reveal_rows(node, row_kind::file);

    const int base = static_cast<int>(folder_count());
    // Needed before the repaint, since the cells read their icon from the kept pictures.
    for (int row : file_changes.changed) update_picture(static_cast<size_t>(row));
    const std::vector<int>& folder_rows = folder_changes.changed;
    const std::vector<int>& file_rows = file_changes.changed;
    if (folder_rows.empty() && file_rows.empty()) return;
    // One range covers all changed rows, unchanged ones between included. With 3 folders, a change
    // to folder 1 and file 2 repaints tree rows 1 to 5.
    const int first = folder_rows.empty() ? base + file_rows.front() : folder_rows.front();
    const int last = file_rows.empty() ? folder_rows.back() : base + file_rows.back();
    model_->cells_changed(node, first, last, 2, true);
}

// Detaches first, so the model stops reading this view before its stores go. Empty stores take
// their place rather than null pointers, because later reads and calls go through them unchecked.
void folder_view::release() {
    if (model_) model_->detach(this);
    model_.clear();
    own_folders_ = std::make_shared<folder_store>();
    own_files_ = std::make_shared<file_store>(file_columns::given({}));
    folders_ = own_folders_;
    files_ = own_files_;
    details_.clear();
    pictures_.clear();
    listing_failure_.clear();
    rows_shown_ = false;
    folder_viewmodel_.reset();
    form_viewmodel_.reset();
}

// ---- previews ---------------------------------------------------------------------

void folder_view::show_folder(std::shared_ptr<FolderViewmodel>, std::shared_ptr<FormViewmodel>) {
    // The tree expands the folder in place.
}

void folder_view::create_photo_preview(const std::shared_ptr<PreViewmodel>&, const std::string& name,
                                       const std::string& path) {
    open_later(name, path);
}

void folder_view::create_video_preview(const std::shared_ptr<PreViewmodel>&, const std::string& name,
                                       const std::string& path) {
    open_later(name, path);
}

void folder_view::create_text_preview(const std::shared_ptr<PreViewmodel>&, const std::string&, const std::string&) {
    // Text files have no preview on the desktop.
}

// Opens the copy on a later turn of the event loop, after the viewmodel's call has returned. Name
// and path are copied because the references end with that call; the weak pointer drops the
// request if the view, or its owner, is gone by then. The view must be held by a shared pointer
// for shared_from_this to work.
void folder_view::open_later(const std::string& name, const std::string& path) {
    std::weak_ptr<folder_view> weak = shared_from_this();
    QTimer::singleShot(0, [weak, name, path] {
        auto self = weak.lock();
        if (!self || !self->owner_.lock()) return;
        open_read_only_copy(utf8(path), utf8(name));
    });
}

// ---- row operations ---------------------------------------------------------------

// Rows handed as records are kept in stores of the view's own, which the
// view then changes itself as it is told.
void folder_view::on_contents_change(const std::vector<folder_row>& folders, const std::vector<file_row>& files) {
    auto own_folders = std::make_shared<folder_store>(folder_store_of(folders));
    auto own_files = std::make_shared<file_store>(file_store_of(files));
    // The own pointers are set after this call, because take_stores resets them on the way.
    on_contents_rows(own_folders, own_files);
    own_folders_ = std::move(own_folders);
    own_files_ = std::move(own_files);
}

void folder_view::on_contents_rows(std::shared_ptr<const folder_store> folders,
                                   std::shared_ptr<const file_store> files) {
    // A missing store counts as an empty folder; the call comes back here once with two empty
    // stores.
    if (!folders || !files) return on_contents_change({}, {});
    const QModelIndex node = own_row_node();
    // With the rows on screen only the differences are told, which keeps unchanged nodes in place.
    // Otherwise the whole list is replaced.
    if (node.isValid()) return relist(node, std::move(folders), std::move(files));
    rebuild_rows([this, &folders, &files] { take_stores(std::move(folders), std::move(files)); });
}

void folder_view::on_listing_failed(const std::string& message) {
    // A non-empty message is itself the mark of a failed listing, so an empty one becomes a blank.
    // The next take_stores clears it.
    rebuild_rows([this, &message] { listing_failure_ = message.empty() ? std::string(" ") : message; });
}

void folder_view::on_file_state_change(const std::vector<row_state>& states) {
    const int file_count = static_cast<int>(this->file_count());
    const QModelIndex node = own_row_node();
    // The states are gathered into one repaint from the lowest to the highest file told. With 2
    // folders and news of files 1 and 4, tree rows 3 to 6 are repainted. If no row is seen, last
    // stays -1 and nothing is told.
    int first = INT_MAX, last = -1;
    for (const row_state& x : states) {
        ZELVO_QT_ASSERT(0 <= x.index && x.index < file_count);
        // The viewmodel's own stores already hold the new state; only a private copy has to be
        // brought up to date.
        if (own_files_) own_files_->cells().states[static_cast<size_t>(x.index)] = static_cast<FileState>(x.state);
        if (!node.isValid()) continue;
        update_picture(static_cast<size_t>(x.index));
        first = std::min(first, x.index);
        last = std::max(last, x.index);
    }
    const int base = static_cast<int>(folder_count());
    if (last >= 0) model_->cells_changed(node, base + first, base + last, 2, false);
}

// Inserts and removals change the stores whether or not the node is shown,
// so that the viewmodel's later row indexes always match them.
void folder_view::insert_row(int kind, int row, const std::function<void()>& apply) {
    // Row is counted within its kind; the folder count turns a file row into a tree row. The store
    // changes inside the model's insertion, and the picture is looked up after it, when the new
    // file exists at that row.
    const QModelIndex node = own_row_node();
    if (!node.isValid()) return apply();
    const int base = kind == row_kind::file ? static_cast<int>(folder_count()) : 0;
    model_->insert_rows(node, base + row, base + row, [this, kind, row, &apply] {
        apply();
        if (kind == row_kind::file) update_picture(static_cast<size_t>(row));
    });
}

void folder_view::insert_file_row(int row, const file_row&, const std::function<void()>& apply) {
    ZELVO_QT_ASSERT(0 <= row && row <= static_cast<int>(file_count()));
    insert_row(row_kind::file, row, apply);
}

void folder_view::insert_folder_row(int row, const folder_row& folder, const std::function<void()>& apply) {
    ZELVO_QT_ASSERT(0 <= row && row <= static_cast<int>(folder_count()));
    // A new node: it shows its placeholder until it is expanded.
    if (folder_view* child = child_view(folder.id)) child->rows_shown_ = false;
    insert_row(row_kind::folder, row, apply);
}

// Each run of adjacent rows is one removal, told from the highest run down so
// that every run's rows are still where the tree shows them; the runs told
// are hidden from the model's reads until the last one, in which the store
// takes them all out.
void folder_view::remove_rows(int kind, const std::vector<int>& rows, const std::function<void()>& apply) {
    const QModelIndex node = own_row_node();
    if (!node.isValid() || rows.empty()) {
        // Must come before apply, because the ids are read from the store at the old row numbers.
        // The empty case is handled here too, as hide_rows would make no run and so not call its
        // last step.
        for (int row : rows) forget_rows(kind, row, row);
        return apply();
    }
    hide_rows(node, kind, rows, [this, kind, &apply] {
        // Once the store has dropped the rows, hidden runs would mask rows that stayed, so they
        // are cleared in the same step.
        hidden_[kind] = hidden_runs();
        apply();
    });
}

// A file row that leaves takes its thumbnail; a folder row, its node.
void folder_view::forget_rows(int kind, int first, int last) {
    for (int row = first; row <= last; ++row) {
        if (kind == row_kind::file) {
            pictures_.erase(files_->id(static_cast<size_t>(row)));
        } else if (folder_view* child = child_view(folders_->id(static_cast<size_t>(row)))) {
            child->rows_shown_ = false;
        }
    }
}

// Rows must be ascending. Rows 1, 2 and 5 become the runs 1 to 2 and 5 to 5, told as 5 first and
// then 1 to 2. The optional last step runs inside the removal of the lowest run.
void folder_view::hide_rows(const QModelIndex& node, int kind, const std::vector<int>& rows,
                            const std::function<void()>& last) {
    const bool files = kind == row_kind::file;
    std::vector<std::pair<int, int>> runs;  // (first, last), ascending
    for (int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    const int base = files ? static_cast<int>(folder_count()) : 0;
    hidden_runs& hidden = hidden_[kind];
    for (size_t k = runs.size(); k-- > 0;) {
        const int first = runs[k].first, last_row = runs[k].second;
        // The rows below this run are all shown still: its first row is its shown row.
        model_->remove_rows(node, base + first, base + last_row, [&, k, first, last_row] {
            // The store still holds the rows at this point, so their ids can be read.
            forget_rows(kind, first, last_row);
            hidden.runs.emplace_back(first, last_row - first + 1);
            hidden.rows += static_cast<size_t>(last_row - first + 1);
            if (k == 0 && last) last();
        });
    }
}

// Expects the runs highest first, as relist leaves them, and ends with none hidden. Each run
// becomes visible to the model's reads inside its own insertion.
void folder_view::reveal_rows(const QModelIndex& node, int kind) {
    hidden_runs& hidden = hidden_[kind];
    while (!hidden.runs.empty()) {
        // The runs below this one are shown already: its first row is its shown row.
        const int first = hidden.runs.back().first, count = hidden.runs.back().second;
        const int base = kind == row_kind::file ? static_cast<int>(folder_count()) : 0;
        model_->insert_rows(node, base + first, base + first + count - 1, [&] {
            // The run's start and length were copied out beforehand, since this destroys the
            // entry.
            hidden.runs.pop_back();
            hidden.rows -= static_cast<size_t>(count);
            // Only a downloaded file has a picture: the others have one to
            // drop only when any is kept (a large folder's first rows have none).
            if (kind == row_kind::file)
                for (int row = first; row < first + count; ++row)
                    if (!pictures_.empty() || files_->columns().state(static_cast<size_t>(row)) ==
                                                  static_cast<int>(FileState::downloaded))
                        update_picture(static_cast<size_t>(row));
        });
    }
}

void folder_view::remove_file_rows(const std::vector<int>& rows, const std::function<void()>& apply) {
    for (int row : rows) ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count()));
    remove_rows(row_kind::file, rows, apply);
}

void folder_view::remove_folder_rows(const std::vector<int>& rows, const std::function<void()>& apply) {
    for (int row : rows) ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folder_count()));
    remove_rows(row_kind::folder, rows, apply);
}

// The row operations below change the view's own stores (rows handed as
// records); over the viewmodel's stores it has changed them already.
void folder_view::on_file_remove(int row) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count()));
    if (!own_files_) return;
    own_files_->mark_removed(static_cast<size_t>(row));
    // The row is marked first and compacted only inside the model's removal, so later rows keep
    // their numbers until the tree has let this one go.
    remove_file_rows({row}, [this] { own_files_->compact(); });
}

void folder_view::on_folder_remove(int row) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folder_count()));
    if (!own_folders_) return;
    own_folders_->mark_removed(static_cast<size_t>(row));
    remove_folder_rows({row}, [this] { own_folders_->compact(); });
}

void folder_view::on_file_added(int row, const file_row& file) {
    if (!own_files_) return;
    insert_file_row(row, file, [this, row, &file] { own_files_->insert(static_cast<size_t>(row), fields_of(file)); });
}

void folder_view::on_folder_added(int row, const folder_row& folder) {
    if (!own_folders_) return;
    insert_folder_row(row, folder,
                      [this, row, &folder] { own_folders_->insert(static_cast<size_t>(row), fields_of(folder)); });
}

void folder_view::on_file_detail_change(int row, std::string detail) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count()));
    const auto r = static_cast<size_t>(row);
    // The viewmodel's stores are const here, so a detail told over them is kept aside by file id
    // until the stores are replaced or the file changes.
    if (own_files_)
        own_files_->cells().details[r] = std::move(detail);
    else
        details_[files_->id(r)] = std::move(detail);
    // Progress changes only the detail text: the icon and thumbnail stay.
    const QModelIndex node = own_row_node();
    const int at = static_cast<int>(folder_count()) + row;
    if (node.isValid()) model_->cells_changed(node, at, at, 1, false);
}

void folder_view::on_file_change(int row, const file_row& file) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count()));
    const auto r = static_cast<size_t>(row);
    const QModelIndex node = own_row_node();
    if (own_files_) {
        file_columns& cells = own_files_->cells();
        cells.states[r] = static_cast<FileState>(file.state);
        cells.set_name(r, cells.name_ids[r], file.name);
        cells.details[r] = file.detail;
    } else {
        // The store already has the file's new detail, and an older told one would cover it.
        details_.erase(file.id);
    }
    if (!node.isValid()) return;
    update_picture(r);
    const int at = static_cast<int>(folder_count()) + row;
    model_->cells_changed(node, at, at, 2, true);
}

void folder_view::on_folder_change(int row, const folder_row& folder) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folder_count()));
    if (own_folders_) own_folders_->cells().names[static_cast<size_t>(row)] = folder.name;
    const QModelIndex node = own_row_node();
    if (node.isValid()) model_->cells_changed(node, row, row, 2, true);
}

// ---- selection --------------------------------------------------------------------

void folder_view::select_node_rows(std::vector<int> rows, bool selected) {
    const QModelIndex node = own_row_node();
    if (!node.isValid() || rows.empty()) return;
    const int count = child_rows();
    std::sort(rows.begin(), rows.end());
    QItemSelection ranges;
    for (size_t k = 0; k < rows.size();) {
        size_t end = k;
        while (end + 1 < rows.size() && rows[end + 1] <= rows[end] + 1) ++end;
        select_range(ranges, node, rows[k], rows[end], count);
        k = end + 1;
    }
    apply_selection(ranges, selected);
}

void folder_view::select_range(QItemSelection& ranges, const QModelIndex& node, int first, int last, int count) {
    // Clamped to the rows that exist: -1 to 9 in a node of 4 rows selects 0 to 3, and an empty
    // node adds nothing.
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first <= last) ranges.select(model_->index(first, 0, node), model_->index(last, 1, node));
}

void folder_view::apply_selection(const QItemSelection& ranges, bool selected) {
    QItemSelectionModel* selection = model_ ? model_->selection_model() : nullptr;
    if (!selection || ranges.isEmpty()) return;
    // Select and Deselect touch only the given ranges, so what is selected in other folders stays
    // as it is.
    selection->select(ranges, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                  QItemSelectionModel::Rows);
}

// Only deselects: the rows given are the ones to drop from the selection, with file rows shifted
// below the folders.
void folder_view::update_selection(const std::vector<int>& folder_rows, const std::vector<int>& file_rows) {
    std::vector<int> rows(folder_rows);
    const int base = static_cast<int>(folder_count());
    for (int row : file_rows) rows.push_back(base + row);
    select_node_rows(std::move(rows), false);
}

void folder_view::select_all() {
    const QModelIndex node = own_row_node();
    if (!node.isValid()) return;
    QItemSelection ranges;
    // One range for the whole node, which avoids building a list of rows in a large folder.
    select_range(ranges, node, 0, child_rows() - 1, child_rows());
    apply_selection(ranges, true);
}

void folder_view::set_file_selected(int row, bool selected) {
    select_node_rows({static_cast<int>(folder_count()) + row}, selected);
}

void folder_view::set_folder_selected(int row, bool selected) { select_node_rows({row}, selected); }

}  // namespace qv
