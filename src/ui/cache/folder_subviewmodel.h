// The viewmodel of one listed remote folder: its own copy of the folder's
// listing, turned into the rows of its FolderView and kept current from the
// model's change notifications, with the folder's selection and actions.
//
// Threads: everything runs on the GUI thread; only the listing callback of
// services::listen runs on the model thread, and it makes the listing into
// row stores (file_columns::listed) and posts them on without touching the
// object.
//
// Ownership: always made with std::make_shared (load_folder, show,
// preview_file and the CombinedViewmodel faces throw std::bad_weak_ptr
// otherwise). The model holds it weakly as the folder's listener; nothing
// reaches a view before set_view binds one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "directory.h"
#include "model/directory_notification.h"
#include "ui/folder_interfaces.h"
#include "ui/form.h"

namespace qv {

class services;
class Diagnostic;
class UiCallback;

class folder_subviewmodel : public FolderViewmodel,
                            public FormViewmodel,
                            public CombinedViewmodel,
                            public directory_notification,
                            public std::enable_shared_from_this<folder_subviewmodel> {
public:
    // Shown in place of the rows when the model gave up listing the folder.
    static constexpr const char* listing_failed_text = "This folder could not be listed. Open it again to retry.";
    // Shown by the explorer when a save could not write some of its files.
    static std::string unwritten_files_text(int count);

    folder_subviewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                        Diagnostic* diagnostic, int folder_id);

    // Registers as the folder's listener and loads the listing; on_loaded
    // (may be empty) runs on the GUI thread after the first listing was
    // applied, and not at all when this object is gone by then.
    void load_folder(std::function<void()> on_loaded);
    // Presents this folder in `view` (FolderView::show_folder) and loads it;
    // on_shown runs after the first listing. A null view does nothing.
    void show(std::shared_ptr<FolderView> view, std::function<void()> on_shown);

    // FolderViewmodel
    void set_view(const std::shared_ptr<FolderView>& view) override;
    int folder_id() override { return folder_id_; }
    std::vector<uint8_t> thumbnail(int row) override;
    bool is_selected(int kind, int row) override;
    void list_action(int kind, int row, int gesture) override;
    void file_upload(std::string name, std::string local_path, std::vector<uint8_t> thumbnail) override;
    void files_upload(std::vector<std::string> names, std::vector<std::string> local_paths,
                      std::vector<std::vector<uint8_t>> thumbnails) override;
    std::shared_ptr<CombinedViewmodel> child_viewmodel(int folder) override;
    void set_selected(bool selected, std::vector<int> folder_ids, std::vector<int> file_ids) override;
    int selected_file_count() override;
    int selected_folder_count() override;
    void preview_file(int row) override;
    void upload_all(std::string base_directory, std::vector<std::string> files,
                    std::vector<std::string> folders) override;
    void save_all(std::string destination, std::vector<int> folder_ids, std::vector<int> file_ids) override;

    // FormViewmodel
    void action(int id) override;
    std::vector<Field> fields() override { return {}; }
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

    // CombinedViewmodel
    std::shared_ptr<FormViewmodel> as_form_viewmodel() override;
    std::shared_ptr<FolderViewmodel> as_folder_viewmodel() override;

    // directory_notification
    void on_folder_listing(DirectoriesDetail dirs, FilesDetail files, std::vector<std::string> dir_names,
                           std::vector<std::string> file_names) override;
    void on_state_changes(std::vector<int> file_ids, std::vector<FileState> states) override;
    void on_file_update(int file, int name_id, uint64_t size, int percentage, FileState state,
                        std::vector<uint8_t> thumbnail) override;
    void on_file_percentage_change(int file, int percentage) override;
    void on_file_delete(int file) override;
    void on_folder_delete(int folder) override;
    void on_file_rename(int file, int name_id, std::string name) override;
    void on_folder_rename(int folder, int name_id, std::string name) override;
    void on_file_insert(int file, int name_id, uint64_t size, int percentage, FileState state, std::string name,
                        int before) override;
    void on_folder_insert(int folder, int name_id, std::string name, int before) override;
    void on_folder_listing_failed() override;

private:
    void apply_loaded(std::string name, std::shared_ptr<folder_store> folders, std::shared_ptr<file_store> files,
                      bool listing_due);
    void apply_listing(std::shared_ptr<folder_store> folders, std::shared_ptr<file_store> files);
    void send_rows();
    // Removals: a notification marks its row in the store; the marked rows
    // leave in one pass (apply_removals), at the next turn of the GUI thread
    // or before any other change, the view told of them in that pass.
    void post_removals();
    void apply_removals();
    int selected_count() const { return folders_->selected_count() + files_->selected_count(); }
    void update_enables(int before, int after);
    void open_folder_row(size_t row);
    void open_file_row(size_t row);
    void rename_selected();

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    Diagnostic* diagnostic_;
    int folder_id_;
    std::shared_ptr<FolderView> folder_view_;
    std::shared_ptr<FormView> form_view_;
    std::shared_ptr<GenericForm> generic_form_;
    std::string folder_name_;
    // The rows, their lookups by id, selection bits and marked removals;
    // shared read-only with the view, which reads them in place.
    std::shared_ptr<folder_store> folders_ = std::make_shared<folder_store>();
    std::shared_ptr<file_store> files_ = std::make_shared<file_store>();
    // The model gave up listing the folder; cleared by the next whole listing.
    bool listing_failed_ = false;
    // The first listing was an empty tree that the sign-in is still listing:
    // no rows go to the view until that listing (or its failure) is told.
    bool awaiting_listing_ = false;
    bool removals_posted_ = false;
};

}  // namespace qv
