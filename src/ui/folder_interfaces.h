// How the folder viewmodels and the explorer's folder rows talk about one
// listed folder. A listing has two row lists, folder rows and file rows, each
// in name order; rows are addressed by their index in the list last sent to
// the view (indexes shift on inserts and removals, ids never change). Where a
// row kind is taken, 0 is a folder row and 1 a file row; any other kind
// addresses nothing. Every operation runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "directory.h"
#include "ui/file_columns.h"
#include "ui/folder_columns.h"
#include "ui/form.h"

namespace qv {

namespace row_kind {
constexpr int folder = 0;
constexpr int file = 1;
}  // namespace row_kind

// The gestures of FolderViewmodel::list_action; any other value is ignored.
namespace list_gesture {
// Opens a folder or previews a downloaded file while nothing is selected,
// otherwise toggles the row's selection.
constexpr int activate = 0;
constexpr int toggle = 1;
}  // namespace list_gesture

// The ids a folder viewmodel's form shares with the explorer. The explorer
// sends the actions to FormViewmodel::action for each folder they concern; the
// viewmodel sets the two enable slots on the GenericForm it is bound to, as
// every folder form does: many_selected stands for the actions on a selection
// of rows, one_selected for the actions on a single row. The explorer's form
// holds no elements (its set_enabled does nothing) and enables its menus and
// toolbar by action_rule instead.
namespace explorer_form {
enum id : int {
    deselect_all = 1,
    select_all = 2,
    many_selected = 3,  // enable slot
    one_selected = 4,   // enable slot
    download = 5,       // the selected rows, folders with all they hold
    remove = 6,         // delete the selected rows
    rename = 7,         // the one selected row
    create_folder = 8,  // in the viewmodel's own folder
};
}  // namespace explorer_form

struct file_row {
    int32_t id = -1;
    int32_t state = static_cast<int32_t>(FileState::remote);  // FileState; picks the row's icon
    bool selected = false;
    std::string name;
    std::string detail;  // size or progress text

    bool operator==(const file_row& other) const {
        return id == other.id && state == other.state && selected == other.selected && name == other.name &&
               detail == other.detail;
    }
};

struct folder_row {
    int32_t id = -1;
    bool selected = false;
    std::string name;

    bool operator==(const folder_row& other) const {
        return id == other.id && selected == other.selected && name == other.name;
    }
};

struct row_state {
    int32_t index = 0;  // file row
    int32_t state = 0;  // FileState

    bool operator==(const row_state& other) const { return index == other.index && state == other.state; }
};

class FolderView;
class CombinedViewmodel;

// One listed folder, as the explorer drives it.
class FolderViewmodel {
public:
    virtual ~FolderViewmodel() = default;
    // Binds the view and sends it the whole listing at once.
    virtual void set_view(const std::shared_ptr<FolderView>& view) = 0;
    virtual int folder_id() = 0;
    // PNG bytes of a file row's thumbnail; empty (and a new one asked for)
    // when there is none or the row is out of range.
    virtual std::vector<uint8_t> thumbnail(int row) = 0;
    virtual bool is_selected(int kind, int row) = 0;
    virtual void list_action(int kind, int row, int gesture) = 0;
    virtual void file_upload(std::string name, std::string local_path, std::vector<uint8_t> thumbnail) = 0;
    virtual void files_upload(std::vector<std::string> names, std::vector<std::string> local_paths,
                              std::vector<std::vector<uint8_t>> thumbnails) = 0;
    // A new viewmodel of the sub-folder, already loading its listing.
    virtual std::shared_ptr<CombinedViewmodel> child_viewmodel(int folder) = 0;
    virtual void set_selected(bool selected, std::vector<int> folder_ids, std::vector<int> file_ids) = 0;
    virtual int selected_file_count() = 0;
    virtual int selected_folder_count() = 0;
    virtual void preview_file(int row) = 0;
    // Uploads local files and folders named relative to base_directory.
    virtual void upload_all(std::string base_directory, std::vector<std::string> files,
                            std::vector<std::string> folders) = 0;
    // Copies the downloaded files among these into the local destination.
    virtual void save_all(std::string destination, std::vector<int> folder_ids, std::vector<int> file_ids) = 0;
};

// One object handed out through both of its viewmodel faces. Both share
// ownership with the object's own shared pointer (std::bad_weak_ptr when it
// has none).
class CombinedViewmodel {
public:
    virtual ~CombinedViewmodel() = default;
    virtual std::shared_ptr<FormViewmodel> as_form_viewmodel() = 0;
    virtual std::shared_ptr<FolderViewmodel> as_folder_viewmodel() = 0;
};

// A file being previewed.
class PreViewmodel {
public:
    virtual ~PreViewmodel() = default;
    virtual void delete_file() = 0;
};

// The rows of one shown folder. The viewmodel keeps its row lists and the
// view's equal; row arguments index the lists last sent.
class FolderView {
public:
    virtual ~FolderView() = default;
    // Presents a child folder (both pointers are the same child object).
    virtual void show_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel> form) = 0;
    // Previews of a content-cache file; the preview viewmodel may be null.
    virtual void create_photo_preview(const std::shared_ptr<PreViewmodel>& preview, const std::string& name,
                                      const std::string& path) = 0;
    virtual void create_video_preview(const std::shared_ptr<PreViewmodel>& preview, const std::string& name,
                                      const std::string& path) = 0;
    virtual void create_text_preview(const std::shared_ptr<PreViewmodel>& preview, const std::string& name,
                                     const std::string& path) = 0;
    virtual void reserved_6() {}
    virtual void on_contents_change(const std::vector<folder_row>& folders, const std::vector<file_row>& files) = 0;
    virtual void on_file_state_change(const std::vector<row_state>& states) = 0;
    virtual void on_file_remove(int row) = 0;
    virtual void on_folder_remove(int row) = 0;
    virtual void on_file_detail_change(int row, std::string detail) = 0;
    // The listed rows have just been deselected by the viewmodel.
    virtual void update_selection(const std::vector<int>& folder_rows, const std::vector<int>& file_rows) = 0;
    virtual void on_file_change(int row, const file_row& file) = 0;
    virtual void on_folder_change(int row, const folder_row& folder) = 0;
    virtual void select_all() = 0;
    virtual void set_file_selected(int row, bool selected) = 0;
    virtual void set_folder_selected(int row, bool selected) = 0;
    // Inserts before `row`; a row equal to the list's length appends.
    virtual void on_file_added(int row, const file_row& file) = 0;
    virtual void on_folder_added(int row, const folder_row& folder) = 0;
    // The folder could not be listed (the store kept failing): the view shows
    // `message` in place of the rows, never an empty folder. A later
    // on_contents_change replaces it.
    virtual void on_listing_failed(const std::string& message) = 0;
    // Replaces both row lists as on_contents_change does, handed as the
    // viewmodel's own stores: a view may keep them and read the rows from
    // them until the next listing. The viewmodel changes a row's values just
    // before the call that tells of it, and the number and places of the rows
    // only through the `apply` of the four operations below. The default
    // hands the rows on to on_contents_change as records.
    virtual void on_contents_rows(std::shared_ptr<const folder_store> folders,
                                  std::shared_ptr<const file_store> files) {
        on_contents_change(folders ? folder_rows_of(*folders) : std::vector<folder_row>{},
                           files ? file_rows_of(*files) : std::vector<file_row>{});
    }
    // Inserts and removals of the rows handed by on_contents_rows. `apply`
    // makes the change in the stores; a view that reads them calls it once,
    // between the start and the end of its announcement of the change, so
    // that whatever reads the rows meanwhile sees them as they were at the
    // start and as they are at the end. (A view that does not call it has it
    // called after it returns.) The defaults apply the change at once and tell
    // it through the row operations above.
    virtual void insert_file_row(int row, const file_row& file, const std::function<void()>& apply) {
        apply();
        on_file_added(row, file);
    }
    virtual void insert_folder_row(int row, const folder_row& folder, const std::function<void()>& apply) {
        apply();
        on_folder_added(row, folder);
    }
    // The rows (ascending, all marked removed in the store) leave together:
    // `apply` takes every one of them out.
    virtual void remove_file_rows(const std::vector<int>& rows, const std::function<void()>& apply) {
        apply();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) on_file_remove(*row);
    }
    virtual void remove_folder_rows(const std::vector<int>& rows, const std::function<void()>& apply) {
        apply();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) on_folder_remove(*row);
    }
};

}  // namespace qv
