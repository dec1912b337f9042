// Recording doubles of the viewmodels a front end drives, for view tests
// without the real folder viewmodel: every call is kept in order as a line of
// text in `calls` (for example "upload_all /base a.txt,b/c.txt b"), with the
// arguments a test needs to inspect. Form screens use recording_viewmodel.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/folder_interfaces.h"
#include "ui/form.h"

namespace qv::test {

// A listed folder through its three faces. Its selection is what the front
// end last set with set_selected (ids, so the counts follow the tree's
// selection); set_view sends `folders` and `files` at once, like the real one.
class recording_folder_viewmodel : public FolderViewmodel,
                                   public FormViewmodel,
                                   public CombinedViewmodel,
                                   public std::enable_shared_from_this<recording_folder_viewmodel> {
public:
    explicit recording_folder_viewmodel(int folder) : folder_(folder) {}

    std::vector<std::string> calls;
    std::vector<folder_row> folders;  // the listing set_view sends
    std::vector<file_row> files;
    std::map<int, std::vector<uint8_t>> thumbnails;  // by file row
    std::set<int> selected_folders, selected_files;  // ids, of listed rows only
    std::vector<int> actions;
    std::shared_ptr<FolderView> view;
    std::shared_ptr<FormView> form_view;
    std::shared_ptr<GenericForm> form;
    // Children made by child_viewmodel, by folder id (the last one made).
    std::map<int, std::shared_ptr<recording_folder_viewmodel>> children;
    // Runs on every child before it is handed out (to script its listing).
    std::function<void(recording_folder_viewmodel&)> prepare_child;

    struct upload {
        std::string base;
        std::vector<std::string> files, folders;
    };
    std::vector<upload> uploads;  // upload_all
    struct files_upload_call {
        std::vector<std::string> names, paths;
        size_t thumbnails = 0;
    };
    std::vector<files_upload_call> file_uploads;  // files_upload
    struct save {
        std::string destination;
        std::vector<int> folder_ids, file_ids;
    };
    std::vector<save> saves;
    std::vector<int> previews;

    // FolderViewmodel
    void set_view(const std::shared_ptr<FolderView>& v) override;
    int folder_id() override { return folder_; }
    std::vector<uint8_t> thumbnail(int row) override;
    bool is_selected(int kind, int row) override;
    void list_action(int kind, int row, int gesture) override;
    void file_upload(std::string name, std::string local_path, std::vector<uint8_t> thumbnail) override;
    void files_upload(std::vector<std::string> names, std::vector<std::string> local_paths,
                      std::vector<std::vector<uint8_t>> thumbs) override;
    std::shared_ptr<CombinedViewmodel> child_viewmodel(int folder) override;
    void set_selected(bool selected, std::vector<int> folder_ids, std::vector<int> file_ids) override;
    int selected_file_count() override { return static_cast<int>(selected_files.size()); }
    int selected_folder_count() override { return static_cast<int>(selected_folders.size()); }
    void preview_file(int row) override;
    void upload_all(std::string base_directory, std::vector<std::string> file_names,
                    std::vector<std::string> folder_names) override;
    void save_all(std::string destination, std::vector<int> folder_ids, std::vector<int> file_ids) override;

    // FormViewmodel
    void action(int id) override;
    std::vector<Field> fields() override { return {}; }
    void on_load(const std::shared_ptr<FormView>& fv, const std::shared_ptr<GenericForm>& f) override;

    // CombinedViewmodel
    std::shared_ptr<FormViewmodel> as_form_viewmodel() override { return shared_from_this(); }
    std::shared_ptr<FolderViewmodel> as_folder_viewmodel() override { return shared_from_this(); }

private:
    int folder_;
};

}  // namespace qv::test
