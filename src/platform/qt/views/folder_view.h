// The rows of one expanded folder in the explorer's tree: the FolderView of
// that folder. It reads the folder and file rows in place from the
// viewmodel's own row stores (on_contents_rows; rows handed as records are
// kept in stores of the view's own), and the explorer's item model reads them
// from here: this class says what each row shows (texts, icon or thumbnail,
// cookie, flags) and announces each change to the model. The stores change
// their rows' number and places only inside the model's announcement of the
// change (the `apply` of insert_file_row and the like), so whatever reads the
// model in its signals sees the rows the signal speaks of. It keeps the tree's selection of
// its rows equal to the viewmodel's, finds the nodes of its sub-folders for
// their views, and opens downloaded photos and videos with the desktop's
// default application.
//
// Node layout: the folder rows first, then the file rows, each row two
// columns (name with icon, detail) carrying the row's cookie. The node shows
// these rows once rebuild_rows has run with the node present (a listing, an
// expansion); until then, and again after the node was made afresh, it shows
// its placeholder. A listing that comes for a node showing its rows changes
// only the rows that differ (removed, inserted, repainted), so that the rows
// that stay keep their model indexes, and with them what the tree has
// expanded, selected or pressed there. GUI thread only; always owned by a
// shared pointer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QIcon>
#include <QItemSelection>
#include <QPointer>
#include <QVariant>

#include "platform/qt/views/explorer_model.h"
#include "platform/qt/views/file_desc.h"
#include "platform/qt/views/folder_view_owner.h"
#include "platform/qt/views/row_icons.h"
#include "ui/folder_interfaces.h"

namespace qv {

class folder_view : public FolderView, public folder_view_owner, public std::enable_shared_from_this<folder_view> {
public:
    static constexpr const char* placeholder_text = "No files";

    // Attaches itself to `model` as the view of folder_id's node.
    folder_view(std::weak_ptr<folder_view_root> root, std::weak_ptr<folder_view_owner> owner, int folder_id,
                std::shared_ptr<FolderViewmodel> folder_viewmodel, std::shared_ptr<FormViewmodel> form_viewmodel,
                explorer_model* model, std::shared_ptr<const row_icon_set> icons);
    ~folder_view() override;

    void show_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel> form) override;
    void create_photo_preview(const std::shared_ptr<PreViewmodel>& preview, const std::string& name,
                              const std::string& path) override;
    void create_video_preview(const std::shared_ptr<PreViewmodel>& preview, const std::string& name,
                              const std::string& path) override;
    void create_text_preview(const std::shared_ptr<PreViewmodel>& preview, const std::string& name,
                             const std::string& path) override;
    void on_contents_change(const std::vector<folder_row>& folders, const std::vector<file_row>& files) override;
    void on_file_state_change(const std::vector<row_state>& states) override;
    void on_file_remove(int row) override;
    void on_folder_remove(int row) override;
    void on_file_detail_change(int row, std::string detail) override;
    // The tree deselects these rows, as the viewmodel just did.
    void update_selection(const std::vector<int>& folder_rows, const std::vector<int>& file_rows) override;
    void on_file_change(int row, const file_row& file) override;
    void on_folder_change(int row, const folder_row& folder) override;
    // These three mirror the viewmodel's selection into the tree's.
    void select_all() override;
    void set_file_selected(int row, bool selected) override;
    void set_folder_selected(int row, bool selected) override;
    void on_file_added(int row, const file_row& file) override;
    void on_folder_added(int row, const folder_row& folder) override;
    // Shows `message` as the folder's only row, a disabled placeholder.
    void on_listing_failed(const std::string& message) override;
    void on_contents_rows(std::shared_ptr<const folder_store> folders, std::shared_ptr<const file_store> files) override;
    void insert_file_row(int row, const file_row& file, const std::function<void()>& apply) override;
    void insert_folder_row(int row, const folder_row& folder, const std::function<void()>& apply) override;
    void remove_file_rows(const std::vector<int>& rows, const std::function<void()>& apply) override;
    void remove_folder_rows(const std::vector<int>& rows, const std::function<void()>& apply) override;

    // The node of a direct sub-folder, or an invalid index.
    QModelIndex find_node_for_folder(int folder_id) override;

    // Shows the stored lists under the node in place of its placeholder (or
    // its failure message): one reset of rows under which nothing can be
    // open. A node that shows its rows already keeps them, as every change
    // since was told to it. `change` (may be empty) changes the lists first.
    void rebuild_rows(const std::function<void()>& change = {});
    // Forgets the rows, leaves the model and releases both viewmodels (the explorer is cleared).
    void release();

    int folder_id() const { return folder_id_; }
    const std::shared_ptr<FolderViewmodel>& folder_viewmodel() const { return folder_viewmodel_; }
    const std::shared_ptr<FormViewmodel>& form_viewmodel() const { return form_viewmodel_; }
    // The rows as the model shows them: while a batch of removals is told,
    // the rows it has told are gone from here though still in the store.
    size_t folder_count() const { return folders_->size() - hidden_count(row_kind::folder); }
    size_t file_count() const { return files_->size() - hidden_count(row_kind::file); }
    folder_row folder_at(size_t row) const { return folder_row_at(*folders_, store_row(row_kind::folder, row)); }
    file_row file_at(size_t row) const;
    int row_of_folder(int folder_id) const {
        return shown_row(row_kind::folder, folders_->position_of(folder_id));
    }
    int row_of_file(int file_id) const { return shown_row(row_kind::file, files_->position_of(file_id)); }
    // Copies of the lists (tests, diagnostics).
    std::vector<folder_row> folders() const;
    std::vector<file_row> files() const;
    const std::string& listing_failure() const { return listing_failure_; }

    // What the explorer's model reads. The tree's layout asks for the count
    // and the flags of every row of an expanded node after each change of its
    // rows, so those two are inline.
    bool rows_shown() const { return rows_shown_; }
    int child_rows() const {
        return listing_failure_.empty() ? static_cast<int>(folder_count() + file_count()) : 1;
    }
    int folder_at_row(int row) const;  // the folder id of a node row, or -1
    QVariant row_data(int row, int column, int role) const;
    Qt::ItemFlags row_flags(int row, int column) const {
        if (!listing_failure_.empty()) return Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
        if (row >= 0 && static_cast<size_t>(row) < folder_count()) return row_base | Qt::ItemIsDropEnabled;
        // Drops go to folder rows only (the detail column keeps the drop flag it always had).
        return row_base | Qt::ItemNeverHasChildren | (column == 1 ? Qt::ItemIsDropEnabled : Qt::NoItemFlags);
    }
    // The own node, found through the owner chain; invalid when there is none.
    QModelIndex own_node_index();

private:
    static constexpr Qt::ItemFlags row_base = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;

    bool on_screen() const { return model_ && rows_shown_ && model_->view_of(folder_id_) == this; }
    // The node when its rows show the lists; invalid while a placeholder or a failure message stands in for them.
    QModelIndex own_row_node();
    // The sub-folder's view, when it is the one shown under this folder's row.
    folder_view* child_view(int folder_id) const;
    void forget_child_rows();
    // The store rows first..last of one kind leave (their thumbnails, their nodes).
    void forget_rows(int kind, int first, int last);
    void update_picture(size_t row);
    std::string detail_of(size_t row) const;
    // A file row as the tree shows it.
    bool file_listed(size_t row) const { return row < file_count(); }
    size_t hidden_count(int kind) const { return hidden_[kind].rows; }
    // The store row of a row the tree shows, and the shown row of a store row
    // (-1 for -1 or a hidden row).
    size_t store_row(int kind, size_t shown) const {
        const auto& runs = hidden_[kind].runs;
        for (auto run = runs.rbegin(); run != runs.rend() && shown >= static_cast<size_t>(run->first); ++run)
            shown += static_cast<size_t>(run->second);
        return shown;
    }
    int shown_row(int kind, int stored) const {
        if (stored < 0) return stored;
        int shown = stored;
        for (const auto& run : hidden_[kind].runs) {
            if (stored >= run.first + run.second) shown -= run.second;
            else if (stored >= run.first) return -1;
        }
        return shown;
    }
    // Tells the removal of the store rows `rows` (ascending) of one kind as
    // ranges, from the highest down, and applies it in the last one.
    void remove_rows(int kind, const std::vector<int>& rows, const std::function<void()>& apply);
    // Tells the removal of those rows under `node` as remove_rows does, each
    // run hidden from the model's reads from its announcement on; `last`
    // (may be empty) runs in the last announcement.
    void hide_rows(const QModelIndex& node, int kind, const std::vector<int>& rows,
                   const std::function<void()>& last);
    // Tells the insertion of the hidden rows of one kind, from the lowest run up.
    void reveal_rows(const QModelIndex& node, int kind);
    // A listing for a node that shows its rows: the rows that went leave,
    // the new stores are taken with the rows that came hidden, those are
    // inserted, and the rows that stayed with other values are repainted.
    void relist(const QModelIndex& node, std::shared_ptr<const folder_store> folders,
                std::shared_ptr<const file_store> files);
    // Whether the file row keeps what it shows in the new store's row.
    bool same_file_row(const file_store& now, size_t earlier_row, size_t row) const;
    void take_stores(std::shared_ptr<const folder_store> folders, std::shared_ptr<const file_store> files);
    void insert_row(int kind, int row, const std::function<void()>& apply);
    // Selects or deselects node rows (whole rows) in the tree's selection.
    void select_node_rows(std::vector<int> rows, bool selected);
    void select_range(QItemSelection& ranges, const QModelIndex& node, int first, int last, int count);
    void apply_selection(const QItemSelection& ranges, bool selected);
    void open_later(const std::string& name, const std::string& path);

    std::weak_ptr<folder_view_root> root_;
    std::weak_ptr<folder_view_owner> owner_;
    int folder_id_;
    std::shared_ptr<FolderViewmodel> folder_viewmodel_;
    std::shared_ptr<FormViewmodel> form_viewmodel_;
    QPointer<explorer_model> model_;
    std::shared_ptr<const row_icon_set> icons_;
    // The rows: the viewmodel's stores, or own_folders_ and own_files_ when
    // the rows came as records (the view then changes them itself as it is told).
    std::shared_ptr<folder_store> own_folders_ = std::make_shared<folder_store>();
    std::shared_ptr<file_store> own_files_ = std::make_shared<file_store>(file_columns::given({}));
    std::shared_ptr<const folder_store> folders_ = own_folders_;
    std::shared_ptr<const file_store> files_ = own_files_;
    // Store rows the model does not show, per kind: while a batch of
    // removals is told, the rows told so far; while a listing's new rows are
    // told, the ones not told yet. Runs of (first, count), from the highest
    // down; `rows` counts them.
    struct hidden_runs {
        std::vector<std::pair<int, int>> runs;
        size_t rows = 0;
    };
    hidden_runs hidden_[2];
    // Second-column texts told since the listing (transfer progress), by
    // file id; over the viewmodel's stores only.
    std::unordered_map<int, std::string> details_;
    // The decoded thumbnails of downloaded rows that have one (an empty icon
    // for bytes that are no PNG), by file id.
    std::unordered_map<int, QIcon> pictures_;
    std::string listing_failure_;  // shown in place of the rows while not empty
    bool rows_shown_ = false;
};

}  // namespace qv
