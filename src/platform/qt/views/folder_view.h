// The rows of one expanded folder in the explorer's tree: the FolderView of
// that folder. It keeps its own copy of the folder's rows as the viewmodel
// last gave them, builds and updates the two-column item rows under the
// folder's node (found afresh through the owner chain at every call), picks
// each file row's icon or thumbnail, and opens downloaded photos and videos
// with the desktop's default application.
//
// Node layout: the folder rows first, then the file rows, each row two items
// (name with icon, detail) carrying the row's cookie. GUI thread only; always
// owned by a shared pointer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QList>

#include "platform/qt/views/file_desc.h"
#include "platform/qt/views/folder_view_owner.h"
#include "platform/qt/views/row_icons.h"
#include "ui/folder_interfaces.h"

class QStandardItem;
class QStandardItemModel;

namespace qv {

class folder_view : public FolderView, public folder_view_owner, public std::enable_shared_from_this<folder_view> {
public:
    static constexpr const char* placeholder_text = "No files";

    folder_view(std::weak_ptr<folder_view_root> root, std::weak_ptr<folder_view_owner> owner, int folder_id,
                std::shared_ptr<FolderViewmodel> folder_viewmodel, std::shared_ptr<FormViewmodel> form_viewmodel,
                QStandardItemModel* model, std::shared_ptr<const row_icon_set> icons);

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
    void update_selection(const std::vector<int>& folder_rows, const std::vector<int>& file_rows) override;
    void on_file_change(int row, const file_row& file) override;
    void on_folder_change(int row, const folder_row& folder) override;
    void select_all() override;
    void set_file_selected(int row, bool selected) override;
    void set_folder_selected(int row, bool selected) override;
    void on_file_added(int row, const file_row& file) override;
    void on_folder_added(int row, const folder_row& folder) override;
    // Shows `message` as the folder's only row, a disabled placeholder.
    void on_listing_failed(const std::string& message) override;

    // The node of a direct sub-folder, or null.
    QStandardItem* find_node_for_folder(int folder_id) override;

    // Rebuilds the node's rows from the stored lists (a re-expanded folder).
    void rebuild_rows();
    // Forgets the rows and releases both viewmodels (the explorer is cleared).
    void release();

    int folder_id() const { return folder_id_; }
    const std::shared_ptr<FolderViewmodel>& folder_viewmodel() const { return folder_viewmodel_; }
    const std::shared_ptr<FormViewmodel>& form_viewmodel() const { return form_viewmodel_; }
    const std::vector<folder_row>& folders() const { return folders_; }
    const std::vector<file_row>& files() const { return files_; }
    const std::string& listing_failure() const { return listing_failure_; }

private:
    QStandardItem* own_node();
    // The node when its rows show the lists; null while a failure message stands in for them.
    QStandardItem* own_row_node();
    QList<QStandardItem*> make_folder_row(const folder_row& row);
    QList<QStandardItem*> make_file_row(const file_row& row, int index);
    void fill_folder_row(QStandardItem* name, QStandardItem* detail, const folder_row& row);
    void fill_file_row(QStandardItem* name, QStandardItem* detail, const file_row& row, int index);
    void refresh_file_row(int index);
    void open_later(const std::string& name, const std::string& path);

    std::weak_ptr<folder_view_root> root_;
    std::weak_ptr<folder_view_owner> owner_;
    int folder_id_;
    std::shared_ptr<FolderViewmodel> folder_viewmodel_;
    std::shared_ptr<FormViewmodel> form_viewmodel_;
    QStandardItemModel* model_;  // kept; the rows reach their node through the owner
    std::shared_ptr<const row_icon_set> icons_;
    std::vector<folder_row> folders_;
    std::vector<file_row> files_;
    std::string listing_failure_;  // shown in place of the rows while not empty
};

}  // namespace qv
