#include "platform/qt/views/folder_view.h"

#include <QImage>
#include <QPixmap>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimer>

#include "platform/qt/qt_assert.h"
#include "platform/qt/views/open_copy.h"

namespace qv {

namespace {

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QStandardItem* right_aligned_item() {
    auto* item = new QStandardItem;
    item->setEditable(false);
    item->setData(int(Qt::AlignRight), Qt::TextAlignmentRole);
    return item;
}

QIcon thumbnail_icon(const std::vector<uint8_t>& png) {
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) return QIcon();
    return QIcon(QPixmap::fromImage(image));
}

}  // namespace

folder_view::folder_view(std::weak_ptr<folder_view_root> root, std::weak_ptr<folder_view_owner> owner, int folder_id,
                         std::shared_ptr<FolderViewmodel> folder_viewmodel,
                         std::shared_ptr<FormViewmodel> form_viewmodel, QStandardItemModel* model,
                         std::shared_ptr<const row_icon_set> icons)
    : root_(std::move(root)),
      owner_(std::move(owner)),
      folder_id_(folder_id),
      folder_viewmodel_(std::move(folder_viewmodel)),
      form_viewmodel_(std::move(form_viewmodel)),
      model_(model),
      icons_(std::move(icons)) {}

QStandardItem* folder_view::own_node() {
    auto owner = owner_.lock();
    return owner ? owner->find_node_for_folder(folder_id_) : nullptr;
}

QStandardItem* folder_view::own_row_node() { return listing_failure_.empty() ? own_node() : nullptr; }

QStandardItem* folder_view::find_node_for_folder(int folder_id) {
    QStandardItem* node = own_row_node();
    if (!node) return nullptr;
    const int rows = node->rowCount();
    for (int i = 0; i < rows; ++i) {
        QStandardItem* child = node->child(i, 0);
        ZELVO_QT_ASSERT(child);
        auto cookie = cookie_of(child);
        if (!cookie) continue;  // a placeholder row
        // Folder rows come first: past the first file row no folder follows.
        if (cookie->is_file()) break;
        if (cookie->folder_id() == folder_id) return child;
    }
    return nullptr;
}

void folder_view::fill_folder_row(QStandardItem* name, QStandardItem* detail, const folder_row& row) {
    name->setText(utf8(row.name));
    set_cookie(name, file_desc::for_folder(row.id));
    set_cookie(detail, file_desc::for_folder(row.id));
    name->setIcon((*icons_)[row_icon::folder]);
}

QList<QStandardItem*> folder_view::make_folder_row(const folder_row& row) {
    auto* name = new QStandardItem;
    name->setEditable(false);
    name->setDragEnabled(true);
    name->setDropEnabled(true);  // local files may be dropped on a folder row
    auto* detail = right_aligned_item();
    // Gives the folder an expand arrow before it is listed.
    auto* placeholder = new QStandardItem(QString::fromLatin1(placeholder_text));
    placeholder->setEditable(false);
    placeholder->setSelectable(false);
    name->appendRow(placeholder);
    fill_folder_row(name, detail, row);
    return {name, detail};
}

void folder_view::fill_file_row(QStandardItem* name, QStandardItem* detail, const file_row& row, int index) {
    if (row.state == static_cast<int>(FileState::downloaded)) {
        std::vector<uint8_t> png = folder_viewmodel_ ? folder_viewmodel_->thumbnail(index) : std::vector<uint8_t>{};
        name->setIcon(png.empty() ? (*icons_)[file_row_icon(row.state, row.name)] : thumbnail_icon(png));
    } else {
        name->setIcon((*icons_)[file_row_icon(row.state, row.name)]);
    }
    name->setText(utf8(row.name));
    detail->setText(utf8(row.detail));
    set_cookie(name, file_desc::for_file(folder_id_, row.id));
    set_cookie(detail, file_desc::for_file(folder_id_, row.id));
}

QList<QStandardItem*> folder_view::make_file_row(const file_row& row, int index) {
    auto* name = new QStandardItem;
    name->setEditable(false);
    name->setDropEnabled(false);  // drops go to folder rows only
    auto* detail = right_aligned_item();
    fill_file_row(name, detail, row, index);
    return {name, detail};
}

void folder_view::rebuild_rows() {
    QStandardItem* node = own_node();
    if (!node) return;
    node->removeRows(0, node->rowCount());
    if (!listing_failure_.empty()) {
        auto* message = new QStandardItem(utf8(listing_failure_));
        message->setEditable(false);
        message->setEnabled(false);
        message->setSelectable(false);
        node->appendRow(message);
        return;
    }
    for (const folder_row& row : folders_) node->appendRow(make_folder_row(row));
    for (size_t i = 0; i < files_.size(); ++i) node->appendRow(make_file_row(files_[i], static_cast<int>(i)));
}

void folder_view::refresh_file_row(int index) {
    QStandardItem* node = own_row_node();
    if (!node) return;
    const int node_row = static_cast<int>(folders_.size()) + index;
    QStandardItem* name = node->child(node_row, 0);
    QStandardItem* detail = node->child(node_row, 1);
    if (name && detail) fill_file_row(name, detail, files_[index], index);
}

void folder_view::release() {
    folders_.clear();
    files_.clear();
    listing_failure_.clear();
    folder_viewmodel_.reset();
    form_viewmodel_.reset();
}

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

void folder_view::on_contents_change(const std::vector<folder_row>& folders, const std::vector<file_row>& files) {
    if (&folders != &folders_) folders_ = folders;
    if (&files != &files_) files_ = files;
    listing_failure_.clear();
    rebuild_rows();
}

void folder_view::on_listing_failed(const std::string& message) {
    listing_failure_ = message.empty() ? std::string(" ") : message;
    rebuild_rows();
}

void folder_view::on_file_state_change(const std::vector<row_state>& states) {
    const int file_count = static_cast<int>(files_.size());
    for (const row_state& x : states) {
        ZELVO_QT_ASSERT(0 <= x.index && x.index < file_count);
        files_[x.index].state = x.state;
        refresh_file_row(x.index);
    }
}

// Removals and insertions change the lists whether or not the node is
// found, so that the viewmodel's later row indexes always match them.
void folder_view::on_file_remove(int row) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(files_.size()));
    files_.erase(files_.begin() + row);
    if (QStandardItem* node = own_row_node()) node->removeRow(static_cast<int>(folders_.size()) + row);
}

void folder_view::on_folder_remove(int row) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folders_.size()));
    folders_.erase(folders_.begin() + row);
    if (QStandardItem* node = own_row_node()) node->removeRow(row);
}

void folder_view::on_file_detail_change(int row, std::string detail) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(files_.size()));
    files_[row].detail = std::move(detail);
    QStandardItem* node = own_row_node();
    if (!node) return;
    // Progress changes only the detail text: the icon and thumbnail stay.
    if (QStandardItem* item = node->child(static_cast<int>(folders_.size()) + row, 1))
        item->setText(utf8(files_[row].detail));
}

void folder_view::update_selection(const std::vector<int>&, const std::vector<int>&) {}

void folder_view::on_file_change(int row, const file_row& file) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(files_.size()));
    files_[row] = file;
    refresh_file_row(row);
}

void folder_view::on_folder_change(int row, const folder_row& folder) {
    ZELVO_QT_ASSERT(0 <= row && row < static_cast<int>(folders_.size()));
    folders_[row] = folder;
    QStandardItem* node = own_row_node();
    if (!node) return;
    QStandardItem* name = node->child(row, 0);
    QStandardItem* detail = node->child(row, 1);
    if (name && detail) fill_folder_row(name, detail, folders_[row]);
}

void folder_view::select_all() {}
void folder_view::set_file_selected(int, bool) {}
void folder_view::set_folder_selected(int, bool) {}

void folder_view::on_file_added(int row, const file_row& file) {
    ZELVO_QT_ASSERT(0 <= row && row <= static_cast<int>(files_.size()));
    files_.insert(files_.begin() + row, file);
    if (QStandardItem* node = own_row_node())
        node->insertRow(static_cast<int>(folders_.size()) + row, make_file_row(files_[row], row));
}

void folder_view::on_folder_added(int row, const folder_row& folder) {
    ZELVO_QT_ASSERT(0 <= row && row <= static_cast<int>(folders_.size()));
    folders_.insert(folders_.begin() + row, folder);
    if (QStandardItem* node = own_row_node()) node->insertRow(row, make_folder_row(folders_[row]));
}

}  // namespace qv
