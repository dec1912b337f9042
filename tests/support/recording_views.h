// Recording doubles of the screen interfaces, for viewmodel tests without a
// display. Each records every call in order as a line of text in `calls`
// (for example "set_value 3 hello") and keeps what a test needs to inspect:
// the forms shown, the values written, the rows a folder view holds.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/folder_interfaces.h"
#include "ui/form.h"
#include "ui/view.h"

namespace qv::test {

// The rendered form: values scripted per id; `elements` are the ids that
// exist (set_enabled answers false for others, and -1 walks 1, 2, ... while
// they exist). A test that does not fill `elements` gets every id as present.
class recording_form : public GenericForm {
public:
    std::vector<std::string> calls;
    std::map<int, std::string> values;  // get_value's answers; set_value writes here
    std::set<int> elements;
    std::set<int> inputs;               // ids whose errors are input errors; others go to the message line
    std::map<int, bool> enabled;
    std::map<int, std::string> errors;  // input errors by id
    std::string message;                // the form's message line
    std::vector<std::string> options_set;
    bool validates = true;  // validate()'s answer
    bool closed = false;

    std::string get_value(int id) override;
    void set_value(int id, std::string value) override;
    void set_options(int id, std::string options) override;
    bool set_enabled(int id, bool on) override;
    void set_error(int id, std::string error) override;
    void close() override;
    bool validate() override;
    void show_message(std::string text) override;

    // The id's enable state as last set (true when never set).
    bool is_enabled(int id) const;
    bool has(int id) const { return elements.empty() || elements.count(id) > 0; }
};

// Navigation of a rendered form: keeps the viewmodels it was asked to show.
class recording_form_view : public FormView {
public:
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<FormViewmodel>> replaced;
    std::vector<std::shared_ptr<FormViewmodel>> opened;
    std::string title;

    void replace_form(std::shared_ptr<FormViewmodel> form) override;
    void open_form(std::shared_ptr<FormViewmodel> form) override;
    void set_title(std::string text) override;

    // Drops the viewmodels kept. A viewmodel holds the view it was shown
    // through, so a test ends with this to break that cycle.
    void clear_shown();
};

// The main window.
class recording_view : public View {
public:
    struct explorer {
        std::shared_ptr<FormViewmodel> folder_form;
        std::shared_ptr<FolderViewmodel> folder;
        std::shared_ptr<FormViewmodel> profile;
        std::shared_ptr<FormViewmodel> plan;
        std::shared_ptr<FormViewmodel> settings;
    };
    std::vector<std::string> calls;
    std::vector<explorer> explorers;
    std::vector<std::shared_ptr<FormViewmodel>> replaced;  // replace_form, in order
    std::vector<std::shared_ptr<FormViewmodel>> pushed;
    std::map<std::string, std::string> settings;
    std::vector<std::string> clipboard;
    std::vector<std::string> urls;
    std::shared_ptr<StoreViewmodel> store_vm;

    void show_explorer(std::shared_ptr<FormViewmodel> folder_form, std::shared_ptr<FolderViewmodel> folder,
                       std::shared_ptr<FormViewmodel> profile, std::shared_ptr<FormViewmodel> plan,
                       std::shared_ptr<FormViewmodel> settings) override;
    void show_signup(std::shared_ptr<FormViewmodel> form) override;
    void send_invite() override;
    void push_form(std::shared_ptr<FormViewmodel> form) override;
    void replace_form(std::shared_ptr<FormViewmodel> form) override;
    void copy_to_clipboard(std::string text) override;
    void open_url(std::string url) override;
    void register_store_vm(std::shared_ptr<StoreViewmodel> vm) override;
    bool can_make_payments() override;
    void fetch_products(std::vector<std::string> product_ids) override;
    void subscription_purchase(std::string email, std::string product_id) override;
    void subscription_restore(std::string email) override;
    void subscription_cancel(std::string product_id) override;
    std::string subscription_receipt(std::string product_id) override;
    void subscription_manage() override;
    void leave_explorer() override;
    void set_setting(std::string key, std::string value) override;
    std::string get_setting(std::string key) override;

    // Drops the viewmodels kept (explorers, replaced, pushed, the store's).
    // A viewmodel holds the view it was shown through, so a test ends with
    // this to break that cycle.
    void clear_shown();

    // The form on top: the last one given to replace_form (null when none).
    std::shared_ptr<FormViewmodel> top() const { return replaced.empty() ? nullptr : replaced.back(); }
};

// A form viewmodel rendered as the front end would: a recording_form whose
// elements are the ids of its fields() (inputs among them as inputs), handed
// with a recording_form_view to on_load.
struct rendered_form {
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};
rendered_form render(FormViewmodel& viewmodel);

// One shown folder: applies every row operation to its own lists, failing
// the test on a row out of range, so a test can compare them with the
// viewmodel's.
class recording_folder_view : public FolderView {
public:
    std::vector<std::string> calls;
    std::vector<folder_row> folders;
    std::vector<file_row> files;
    std::string listing_failure;  // the last on_listing_failed message, "" after new contents
    struct preview {
        std::string kind;  // "photo", "video", "text"
        std::shared_ptr<PreViewmodel> viewmodel;
        std::string name;
        std::string path;
    };
    std::vector<preview> previews;
    std::vector<std::shared_ptr<FolderViewmodel>> shown_folders;

    void show_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel> form) override;
    void create_photo_preview(const std::shared_ptr<PreViewmodel>& vm, const std::string& name,
                              const std::string& path) override;
    void create_video_preview(const std::shared_ptr<PreViewmodel>& vm, const std::string& name,
                              const std::string& path) override;
    void create_text_preview(const std::shared_ptr<PreViewmodel>& vm, const std::string& name,
                             const std::string& path) override;
    void on_contents_change(const std::vector<folder_row>& new_folders, const std::vector<file_row>& new_files) override;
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
    void on_listing_failed(const std::string& message) override;

    std::vector<std::string> file_names() const;
    std::vector<std::string> folder_names() const;
};

}  // namespace qv::test
