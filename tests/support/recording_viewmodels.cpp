/*
 * Each override appends a line to `calls`, and those whose arguments a test inspects also keep
 * them as values. The scripted `folders` and `files` drive the rest: set_view sends them to the
 * view and set_selected checks ids against them, so a test fills them before either call.
 * child_viewmodel builds further doubles of the same type, which lets a whole tree be scripted
 * from its root.
 */
#include "support/recording_viewmodels.h"

#include "support/joined.h"

namespace qv::test {

void recording_folder_viewmodel::set_view(const std::shared_ptr<FolderView>& v) {
    calls.push_back("set_view");
    view = v;
    // A null view just replaces the kept one. Nothing here sends the lists again, so rows scripted
    // later reach the view only through another set_view or a call by the test.
    if (view) view->on_contents_change(folders, files);
}

std::vector<uint8_t> recording_folder_viewmodel::thumbnail(int row) {
    calls.push_back("thumbnail " + std::to_string(row));
    auto it = thumbnails.find(row);
    // An unscripted row answers with empty bytes, and the lookup adds no entry to the map.
    return it == thumbnails.end() ? std::vector<uint8_t>{} : it->second;
}

bool recording_folder_viewmodel::is_selected(int kind, int row) {
    calls.push_back("is_selected " + std::to_string(kind) + " " + std::to_string(row));
    // A fixed answer: the sets kept by set_selected hold ids, not rows, and are not consulted
    // here.
    return false;
}

void recording_folder_viewmodel::list_action(int kind, int row, int gesture) {
    calls.push_back("list_action " + std::to_string(kind) + " " + std::to_string(row) + " " +
                    std::to_string(gesture));
}

void recording_folder_viewmodel::file_upload(std::string name, std::string local_path, std::vector<uint8_t>) {
    calls.push_back("file_upload " + name + " " + local_path);
}

void recording_folder_viewmodel::files_upload(std::vector<std::string> names, std::vector<std::string> local_paths,
                                              std::vector<std::vector<uint8_t>> thumbs) {
    calls.push_back("files_upload " + joined(names) + " " + joined(local_paths));
    // Of the thumbnails only their number is kept, not their bytes.
    file_uploads.push_back({names, local_paths, thumbs.size()});
}

std::shared_ptr<CombinedViewmodel> recording_folder_viewmodel::child_viewmodel(int folder) {
    calls.push_back("child_viewmodel " + std::to_string(folder));
    auto child = std::make_shared<recording_folder_viewmodel>(folder);
    if (prepare_child) {
        // Copied before the callback runs, so grandchildren are prepared too and the callback may
        // still replace it for this child.
        child->prepare_child = prepare_child;
        prepare_child(*child);
    }
    // Asking again for the same folder makes a new child and drops the map's handle to the earlier
    // one.
    children[folder] = child;
    return child;
}

void recording_folder_viewmodel::set_selected(bool selected, std::vector<int> folder_ids, std::vector<int> file_ids) {
    calls.push_back(std::string("set_selected ") + (selected ? "true " : "false ") + joined(folder_ids) + " " +
                    joined(file_ids));
    // Like the real viewmodel, ids that are not listed select nothing.
    auto listed_folder = [this](int id) {
        for (const auto& row : folders)
            if (row.id == id) return true;
        return false;
    };
    auto listed_file = [this](int id) {
        for (const auto& row : files)
            if (row.id == id) return true;
        return false;
    };
    // With files 4 and 5 listed, selecting {4, 4, 9} leaves {4}: the repeat changes nothing and 9
    // is skipped.
    for (int id : folder_ids) {
        if (!listed_folder(id)) continue;
        if (selected)
            selected_folders.insert(id);
        else
            selected_folders.erase(id);
    }
    for (int id : file_ids) {
        if (!listed_file(id)) continue;
        if (selected)
            selected_files.insert(id);
        else
            selected_files.erase(id);
    }
}

void recording_folder_viewmodel::preview_file(int row) {
    calls.push_back("preview_file " + std::to_string(row));
    previews.push_back(row);
}

void recording_folder_viewmodel::upload_all(std::string base_directory, std::vector<std::string> file_names,
                                            std::vector<std::string> folder_names) {
    calls.push_back("upload_all " + base_directory + " " + joined(file_names) + " " + joined(folder_names));
    uploads.push_back({base_directory, file_names, folder_names});
}

void recording_folder_viewmodel::save_all(std::string destination, std::vector<int> folder_ids,
                                          std::vector<int> file_ids) {
    calls.push_back("save_all " + destination + " " + joined(folder_ids) + " " + joined(file_ids));
    saves.push_back({destination, folder_ids, file_ids});
}

void recording_folder_viewmodel::action(int id) {
    calls.push_back("action " + std::to_string(id));
    actions.push_back(id);
}

void recording_folder_viewmodel::on_load(const std::shared_ptr<FormView>& fv, const std::shared_ptr<GenericForm>& f) {
    calls.push_back(fv || f ? "on_load" : "on_load empty");
    if (fv || f) {
        form_view = fv;
        form = f;
    }
}

}  // namespace qv::test
