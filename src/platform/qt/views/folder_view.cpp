#include "platform/qt/views/folder_view.h"

#include <algorithm>
#include <climits>

#include <QImage>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTimer>

#include "platform/qt/qt_assert.h"
#include "platform/qt/views/open_copy.h"

namespace qv {

namespace {

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QIcon thumbnail_icon(const std::vector<uint8_t>& png) {
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return QIcon();
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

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

folder_view::~folder_view() {
    if (model_) model_->detach(this);
}

// ---- nodes ------------------------------------------------------------------------

QModelIndex folder_view::own_node_index() {
    auto owner = owner_.lock();
    return owner ? owner->find_node_for_folder(folder_id_) : QModelIndex();
}

QModelIndex folder_view::own_row_node() {
    return on_screen() && listing_failure_.empty() ? own_node_index() : QModelIndex();
}

QModelIndex folder_view::find_node_for_folder(int folder_id) {
    const int row = row_of_folder(folder_id);
    if (row < 0) return QModelIndex();
    const QModelIndex node = own_row_node();
    return node.isValid() ? model_->index(row, 0, node) : QModelIndex();
}

folder_view* folder_view::child_view(int folder_id) const {
    folder_view* child = model_ ? model_->view_of(folder_id) : nullptr;
    if (!child || child == this) return nullptr;
    auto owner = child->owner_.lock();
    return owner.get() == static_cast<const folder_view_owner*>(this) ? child : nullptr;
}

// The sub-folders' nodes are made afresh: each shows its placeholder until it is expanded again.
void folder_view::forget_child_rows() {
    if (!model_) return;
    const folder_view_owner* self = this;
    model_->for_each_view([self](folder_view* v) {
        if (v->owner_.lock().get() == self) v->rows_shown_ = false;
    });
}

// ---- what the model reads --------------------------------------------------------

int folder_view::folder_at_row(int row) const {
    if (!listing_failure_.empty() || row < 0 || static_cast<size_t>(row) >= folders_.size()) return -1;
    return folders_[static_cast<size_t>(row)].id;
}

QVariant folder_view::row_data(int row, int column, int role) const {
    if (row < 0) return QVariant();
    if (!listing_failure_.empty()) {
        if (row == 0 && column == 0 && role == Qt::DisplayRole) return utf8(listing_failure_);
        return QVariant();
    }
    const auto r = static_cast<size_t>(row);
    if (r < folders_.size()) {
        const folder_row& f = folders_[r];
        switch (role) {
        case cookie_role: return file_desc::for_folder(f.id).to_variant();
        case Qt::DisplayRole: return column == 0 ? QVariant(utf8(f.name)) : QVariant();
        case Qt::DecorationRole: return column == 0 ? QVariant((*icons_)[row_icon::folder]) : QVariant();
        case Qt::TextAlignmentRole: return column == 1 ? QVariant(int(Qt::AlignRight)) : QVariant();
        default: return QVariant();
        }
    }
    const size_t f = r - folders_.size();
    if (!file_listed(f)) return QVariant();
    switch (role) {
    case cookie_role: return file_desc::for_file(folder_id_, files_->id(f)).to_variant();
    case Qt::DisplayRole: return utf8(column == 0 ? files_->names[f] : detail_of(f));
    case Qt::TextAlignmentRole: return column == 1 ? QVariant(int(Qt::AlignRight)) : QVariant();
    case Qt::DecorationRole: {
        if (column != 0) return QVariant();
        const int state = files_->state(f);
        if (state == static_cast<int>(FileState::downloaded)) {
            auto picture = pictures_.find(files_->id(f));
            if (picture != pictures_.end()) return picture->second;
        }
        return (*icons_)[file_row_icon(state, files_->names[f])];
    }
    default: return QVariant();
    }
}

std::string folder_view::detail_of(size_t row) const {
    if (!details_.empty()) {
        auto told = details_.find(files_->id(row));
        if (told != details_.end()) return told->second;
    }
    return files_->detail_text(row);
}

file_row folder_view::file_at(size_t row) const {
    file_row record = files_->record(row);
    record.detail = detail_of(row);
    return record;
}

std::vector<file_row> folder_view::files() const {
    std::vector<file_row> rows;
    for (size_t row = 0; file_listed(row); ++row) rows.push_back(file_at(row));
    return rows;
}

void folder_view::update_picture(size_t row) {
    if (!file_listed(row)) return;
    const int id = files_->id(row);
    if (files_->state(row) != static_cast<int>(FileState::downloaded)) {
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

// The change runs between the model's removal of the old rows and its
// insertion of the new ones, so that Qt reads the old rows until they are gone.
void folder_view::rebuild_rows(const std::function<void()>& change) {
    const QModelIndex node =
        model_ && model_->view_of(folder_id_) == this ? own_node_index() : QModelIndex();
    if (!node.isValid()) {
        if (change) change();
        return;
    }
    model_->replace_children(node, [this, &change] {
        if (change) change();
        rows_shown_ = true;
        forget_child_rows();
        pictures_.clear();
        if (!listing_failure_.empty()) return;
        const std::vector<FileState>& states = files_->detail.states;
        for (size_t i = 0; i < file_count_ && i < states.size(); ++i)
            if (states[i] == FileState::downloaded) update_picture(i);
    });
}

void folder_view::release() {
    if (model_) model_->detach(this);
    model_.clear();
    folders_.clear();
    own_files_ = std::make_shared<file_columns>(file_columns::ready({}));
    files_ = own_files_;
    file_count_ = 0;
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

void folder_view::open_later(const std::string& name, const std::string& path) {
    std::weak_ptr<folder_view> weak = shared_from_this();
    QTimer::singleShot(0, [weak, name, path] {
        auto self = weak.lock();
        if (!self || !self->owner_.lock()) return;
        open_read_only_copy(utf8(path), utf8(name));
    });
}

// ---- row operations ---------------------------------------------------------------

// Rows handed as records are kept in columns of the view's own, which the
// view then changes itself as it is told.
void folder_view::on_contents_change(const std::vector<folder_row>& folders, const std::vector<file_row>& files) {
    auto own = std::make_shared<file_columns>(file_columns::ready(files));
    on_contents_columns(folders, own);
    own_files_ = std::move(own);
}

void folder_view::on_contents_columns(const std::vector<folder_row>& folders,
                                      std::shared_ptr<const file_columns> files) {
    if (!files) return on_contents_change(folders, {});
    rebuild_rows([this, &folders, &files] {
        folders_.assign(folders);
        files_ = std::move(files);
        own_files_.reset();
        file_count_ = files_->size();
        details_.clear();
        listing_failure_.clear();
    });
}

void folder_view::on_listing_failed(const std::string& message) {
    rebuild_rows([this, &message] { listing_failure_ = message.empty() ? std::string(" ") : message; });
}

void folder_view::on_file_state_change(const std::vector<row_state>& states) {
    const int file_count = static_cast<int>(file_count_);
    const QModelIndex node = own_row_node();
    int first = INT_MAX, last = -1;
    for (const row_state& x : states) {
        ZELVO_QT_ASSERT(0 <= x.index && x.index < file_count);
        if (own_files_) own_files_->detail.states[static_cast<size_t>(x.index)] = static_cast<FileState>(x.state);
        if (!node.isValid()) continue;
        update_picture(static_cast<size_t>(x.index));
        first = std::min(first, x.index);
        last = std::max(last, x.index);
    }
    const int base = static_cast<int>(folders_.size());
    if (last >= 0) model_->cells_changed(node, base + first, base + last, 2, false);
}

// Removals and insertions change the lists whether or not the node is
// shown, so that the viewmodel's later row indexes always match them.
void folder_view::on_file_remove(int row) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count_));
    const auto r = static_cast<size_t>(row);
    auto apply = [this, r] {
        // A removed row of the viewmodel's columns is marked already: its
        // picture and text go with the next listing.
        if (own_files_) {
            pictures_.erase(own_files_->id(r));
            own_files_->erase_row(r);
        }
        --file_count_;
    };
    const QModelIndex node = own_row_node();
    if (node.isValid())
        model_->remove_rows(node, static_cast<int>(folders_.size()) + row, apply);
    else
        apply();
}

void folder_view::on_folder_remove(int row) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folders_.size()));
    const auto r = static_cast<size_t>(row);
    auto apply = [this, r] {
        if (folder_view* child = child_view(folders_[r].id)) child->rows_shown_ = false;
        folders_.erase(r);
    };
    const QModelIndex node = own_row_node();
    if (node.isValid())
        model_->remove_rows(node, row, apply);
    else
        apply();
}

void folder_view::on_file_detail_change(int row, std::string detail) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count_));
    const auto r = static_cast<size_t>(row);
    if (own_files_)
        own_files_->details[r] = std::move(detail);
    else
        details_[files_->id(r)] = std::move(detail);
    // Progress changes only the detail text: the icon and thumbnail stay.
    const QModelIndex node = own_row_node();
    const int at = static_cast<int>(folders_.size()) + row;
    if (node.isValid()) model_->cells_changed(node, at, at, 1, false);
}

void folder_view::on_file_change(int row, const file_row& file) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(file_count_));
    const auto r = static_cast<size_t>(row);
    const QModelIndex node = own_row_node();
    if (own_files_)
        own_files_->set_record(r, file);
    else
        details_.erase(file.id);
    if (!node.isValid()) return;
    update_picture(r);
    const int at = static_cast<int>(folders_.size()) + row;
    model_->cells_changed(node, at, at, 2, true);
}

void folder_view::on_folder_change(int row, const folder_row& folder) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folders_.size()));
    const auto r = static_cast<size_t>(row);
    if (folders_[r].id != folder.id) {
        folders_.erase(r);
        folders_.insert(r, folder);
    } else {
        folders_[r] = folder;
    }
    const QModelIndex node = own_row_node();
    if (node.isValid()) model_->cells_changed(node, row, row, 2, true);
}

void folder_view::on_file_added(int row, const file_row& file) {
    ZELVO_QT_ASSERT(0 <= row && row <= static_cast<int>(file_count_));
    const auto r = static_cast<size_t>(row);
    auto apply = [this, r, &file] {
        if (own_files_) own_files_->insert_record(r, file);
        ++file_count_;
    };
    const QModelIndex node = own_row_node();
    if (!node.isValid()) return apply();
    model_->insert_rows(node, static_cast<int>(folders_.size()) + row, [this, r, &apply] {
        apply();
        update_picture(r);
    });
}

void folder_view::on_folder_added(int row, const folder_row& folder) {
    ZELVO_QT_ASSERT(0 <= row && row <= static_cast<int>(folders_.size()));
    const auto r = static_cast<size_t>(row);
    // A new node: it shows its placeholder until it is expanded.
    if (folder_view* child = child_view(folder.id)) child->rows_shown_ = false;
    const QModelIndex node = own_row_node();
    if (node.isValid())
        model_->insert_rows(node, row, [this, r, &folder] { folders_.insert(r, folder); });
    else
        folders_.insert(r, folder);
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
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first <= last) ranges.select(model_->index(first, 0, node), model_->index(last, 1, node));
}

void folder_view::apply_selection(const QItemSelection& ranges, bool selected) {
    QItemSelectionModel* selection = model_ ? model_->selection_model() : nullptr;
    if (!selection || ranges.isEmpty()) return;
    selection->select(ranges, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                  QItemSelectionModel::Rows);
}

void folder_view::update_selection(const std::vector<int>& folder_rows, const std::vector<int>& file_rows) {
    std::vector<int> rows(folder_rows);
    const int base = static_cast<int>(folders_.size());
    for (int row : file_rows) rows.push_back(base + row);
    select_node_rows(std::move(rows), false);
}

void folder_view::select_all() {
    const QModelIndex node = own_row_node();
    if (!node.isValid()) return;
    QItemSelection ranges;
    select_range(ranges, node, 0, child_rows() - 1, child_rows());
    apply_selection(ranges, true);
}

void folder_view::set_file_selected(int row, bool selected) {
    select_node_rows({static_cast<int>(folders_.size()) + row}, selected);
}

void folder_view::set_folder_selected(int row, bool selected) { select_node_rows({row}, selected); }

}  // namespace qv
