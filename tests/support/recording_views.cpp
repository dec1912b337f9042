/*
 * These doubles log each call as text and then apply it to plain members that a test reads back.
 * The form double answers from scripted maps, and render fills one from a viewmodel's fields
 * before handing it to on_load. The window double keeps the viewmodels, settings and texts it is
 * given. The folder double replays row operations on its own copy of the listing, each index
 * passing through row_in_range first, so operations must arrive in the order the viewmodel made
 * them.
 */
#include "support/recording_views.h"

#include <gtest/gtest.h>

#include "support/joined.h"

namespace qv::test {
namespace {

// A row index the double's list must hold; end_ok admits the append position.
bool row_in_range(int row, size_t size, bool end_ok, const char* what) {
    // With three rows, 0 to 2 pass and 3 passes only with end_ok; in an empty list only an insert
    // at 0 passes.
    const bool ok = row >= 0 && (static_cast<size_t>(row) < size || (end_ok && static_cast<size_t>(row) == size));
    // EXPECT_TRUE marks the test as failed but lets it run on, so callers must use the returned
    // result to skip the access.
    EXPECT_TRUE(ok) << what << ": row " << row << " outside 0.." << size;
    return ok;
}

}  // namespace

std::string recording_form::get_value(int id) {
    calls.push_back("get_value " + std::to_string(id));
    // Looking up with find keeps a read of an unscripted id from adding an entry to `values`.
    auto it = values.find(id);
    return it == values.end() ? std::string() : it->second;
}

void recording_form::set_value(int id, std::string value) {
    calls.push_back("set_value " + std::to_string(id) + " " + value);
    // A write to an id that does not exist is logged but leaves `values` unchanged. The log line
    // is built first because the value is moved from here.
    if (has(id)) values[id] = std::move(value);
}

void recording_form::set_options(int id, std::string options) {
    calls.push_back("set_options " + std::to_string(id) + " " + options);
    options_set.push_back(std::move(options));
}

bool recording_form::set_enabled(int id, bool on) {
    calls.push_back("set_enabled " + std::to_string(id) + " " + (on ? "true" : "false"));
    if (id == -1) {
        // The walk stops at the first gap: with elements 1, 2 and 4, only 1 and 2 change. With no
        // elements filled in it changes nothing, and the answer is still true.
        for (int i = 1; !elements.empty() && elements.count(i); ++i) enabled[i] = on;
        return true;
    }
    if (!has(id)) return false;
    enabled[id] = on;
    return true;
}

void recording_form::set_error(int id, std::string error) {
    calls.push_back("set_error " + std::to_string(id) + " " + error);
    // Decided by `inputs` alone, so when a test leaves that set empty every error lands in
    // `message`, each replacing the one before.
    if (inputs.count(id))
        errors[id] = std::move(error);
    else
        message = std::move(error);
}

void recording_form::close() {
    calls.push_back("close");
    closed = true;
}

bool recording_form::validate() {
    calls.push_back("validate");
    // Earlier errors are wiped whatever the scripted answer is, so errors seen after a failed
    // validation were set after this call.
    message.clear();
    errors.clear();
    return validates;
}

// Only logged; `message` is left to set_error and validate.
void recording_form::show_message(std::string text) { calls.push_back("show_message " + text); }

bool recording_form::is_enabled(int id) const {
    auto it = enabled.find(id);
    return it == enabled.end() || it->second;
}

// The fields are read once, so the element set reflects the viewmodel at this moment and does not
// follow later changes to its field list.
rendered_form render(FormViewmodel& viewmodel) {
    rendered_form rendered{std::make_shared<recording_form>(), std::make_shared<recording_form_view>()};
    for (const auto& field : viewmodel.fields()) {
        // Fields with a negative id get no element. If no field has an id of zero or more,
        // `elements` stays empty and has() then accepts every id.
        if (field.id < 0) continue;
        rendered.form->elements.insert(field.id);
        if (field.kind == FieldKind::input) rendered.form->inputs.insert(field.id);
    }
    // Comes after the sets are filled, because the viewmodel may already write values or enable
    // elements from inside on_load, and those calls depend on which ids exist.
    viewmodel.on_load(rendered.form_view, rendered.form);
    return rendered;
}

void recording_form_view::clear_shown() {
    replaced.clear();
    opened.clear();
}

// Only the viewmodel handles go. The call log, settings, clipboard and urls stay readable
// afterwards, while top() answers null.
void recording_view::clear_shown() {
    explorers.clear();
    replaced.clear();
    pushed.clear();
    store_vm.reset();
}

void recording_form_view::replace_form(std::shared_ptr<FormViewmodel> form) {
    calls.push_back("replace_form");
    replaced.push_back(std::move(form));
}

void recording_form_view::open_form(std::shared_ptr<FormViewmodel> form) {
    calls.push_back("open_form");
    opened.push_back(std::move(form));
}

void recording_form_view::set_title(std::string text) {
    calls.push_back("set_title " + text);
    title = std::move(text);
}

void recording_view::show_explorer(std::shared_ptr<FormViewmodel> folder_form, std::shared_ptr<FolderViewmodel> folder,
                                   std::shared_ptr<FormViewmodel> profile, std::shared_ptr<FormViewmodel> plan,
                                   std::shared_ptr<FormViewmodel> settings_form) {
    calls.push_back("show_explorer");
    // The braces fill the explorer struct by position, so this order must match its member order;
    // four of the five share one type, and the compiler would not notice a swap among them.
    explorers.push_back({std::move(folder_form), std::move(folder), std::move(profile), std::move(plan),
                         std::move(settings_form)});
}

// The form is not kept, so a signup shows only in the log and top() does not change.
void recording_view::show_signup(std::shared_ptr<FormViewmodel>) { calls.push_back("show_signup"); }
void recording_view::send_invite() { calls.push_back("send_invite"); }

void recording_view::push_form(std::shared_ptr<FormViewmodel> form) {
    calls.push_back("push_form");
    // Kept apart from `replaced`, so a pushed form does not become top().
    pushed.push_back(std::move(form));
}

void recording_view::replace_form(std::shared_ptr<FormViewmodel> form) {
    calls.push_back("replace_form");
    replaced.push_back(std::move(form));
}

void recording_view::copy_to_clipboard(std::string text) {
    // The text is left out of the log line; a test finds it in `clipboard`.
    calls.push_back("copy_to_clipboard");
    clipboard.push_back(std::move(text));
}

void recording_view::open_url(std::string url) {
    calls.push_back("open_url " + url);
    urls.push_back(std::move(url));
}

void recording_view::register_store_vm(std::shared_ptr<StoreViewmodel> vm) {
    calls.push_back("register_store_vm");
    store_vm = std::move(vm);
}

bool recording_view::can_make_payments() {
    // Payments are always reported as unavailable, and the subscription calls below do no more
    // than log.
    calls.push_back("can_make_payments");
    return false;
}

void recording_view::fetch_products(std::vector<std::string> product_ids) {
    calls.push_back("fetch_products " + joined(product_ids));
}

void recording_view::subscription_purchase(std::string email, std::string product_id) {
    calls.push_back("subscription_purchase " + email + " " + product_id);
}

void recording_view::subscription_restore(std::string email) { calls.push_back("subscription_restore " + email); }

void recording_view::subscription_cancel(std::string product_id) {
    calls.push_back("subscription_cancel " + product_id);
}

std::string recording_view::subscription_receipt(std::string product_id) {
    calls.push_back("subscription_receipt " + product_id);
    // The receipt is always empty, whichever product is asked for.
    return {};
}

void recording_view::subscription_manage() { calls.push_back("subscription_manage"); }
void recording_view::leave_explorer() { calls.push_back("leave_explorer"); }

void recording_view::set_setting(std::string key, std::string value) {
    calls.push_back("set_setting " + key + " " + value);
    // The last value for a key wins, and get_setting reads it back from the same map, which a test
    // can also fill beforehand.
    settings[key] = std::move(value);
}

std::string recording_view::get_setting(std::string key) {
    calls.push_back("get_setting " + key);
    // A key never set reads as an empty string and is not added to `settings`.
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

void recording_folder_view::show_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel>) {
    calls.push_back("show_folder");
    // Only the folder is kept; the form passed with it is dropped.
    shown_folders.push_back(std::move(folder));
}

void recording_folder_view::create_photo_preview(const std::shared_ptr<PreViewmodel>& vm, const std::string& name,
                                                 const std::string& path) {
    // The path is not in the log line, only in `previews`, where the kind tells the three preview
    // calls apart.
    calls.push_back("create_photo_preview " + name);
    previews.push_back({"photo", vm, name, path});
}

void recording_folder_view::create_video_preview(const std::shared_ptr<PreViewmodel>& vm, const std::string& name,
                                                 const std::string& path) {
    calls.push_back("create_video_preview " + name);
    previews.push_back({"video", vm, name, path});
}

void recording_folder_view::create_text_preview(const std::shared_ptr<PreViewmodel>& vm, const std::string& name,
                                                const std::string& path) {
    calls.push_back("create_text_preview " + name);
    previews.push_back({"text", vm, name, path});
}

void recording_folder_view::on_contents_change(const std::vector<folder_row>& new_folders,
                                               const std::vector<file_row>& new_files) {
    // Logs the sizes, not the names: two folders and three files give "on_contents_change 2 3".
    calls.push_back("on_contents_change " + std::to_string(new_folders.size()) + " " +
                    std::to_string(new_files.size()));
    // The lists are replaced whole, so selection flags and states come from the new rows and
    // nothing carries over from the old ones.
    folders = new_folders;
    files = new_files;
    listing_failure.clear();
}

void recording_folder_view::on_file_state_change(const std::vector<row_state>& states) {
    std::string line = "on_file_state_change";
    // Each change is logged as index:state, so row 0 going to state 2 adds " 0:2". The line is
    // complete before any row is checked, so it also shows an index that is then refused.
    for (const auto& s : states) line += " " + std::to_string(s.index) + ":" + std::to_string(s.state);
    calls.push_back(line);
    // Each entry is checked on its own: one out of range fails the test and is skipped, while the
    // others still apply.
    for (const auto& s : states)
        if (row_in_range(s.index, files.size(), false, "on_file_state_change")) files[s.index].state = s.state;
}

void recording_folder_view::on_file_remove(int row) {
    calls.push_back("on_file_remove " + std::to_string(row));
    // Later rows move down by one: removing row 1 of a, b, c makes c row 1, so a following removal
    // must count from the shortened list.
    if (row_in_range(row, files.size(), false, "on_file_remove")) files.erase(files.begin() + row);
}

void recording_folder_view::on_folder_remove(int row) {
    calls.push_back("on_folder_remove " + std::to_string(row));
    if (row_in_range(row, folders.size(), false, "on_folder_remove")) folders.erase(folders.begin() + row);
}

void recording_folder_view::on_file_detail_change(int row, std::string detail) {
    calls.push_back("on_file_detail_change " + std::to_string(row) + " " + detail);
    if (row_in_range(row, files.size(), false, "on_file_detail_change")) files[row].detail = std::move(detail);
}

void recording_folder_view::update_selection(const std::vector<int>& folder_rows, const std::vector<int>& file_rows) {
    calls.push_back("update_selection " + joined(folder_rows) + " " + joined(file_rows));
    // The given rows lose their selection flag and rows not given keep theirs; nothing is selected
    // here.
    for (int row : folder_rows)
        if (row_in_range(row, folders.size(), false, "update_selection")) folders[row].selected = false;
    for (int row : file_rows)
        if (row_in_range(row, files.size(), false, "update_selection")) files[row].selected = false;
}

void recording_folder_view::on_file_change(int row, const file_row& file) {
    calls.push_back("on_file_change " + std::to_string(row) + " " + file.name);
    // The whole row is replaced, including its state and selection flag, unlike the calls above
    // that touch one member.
    if (row_in_range(row, files.size(), false, "on_file_change")) files[row] = file;
}

void recording_folder_view::on_folder_change(int row, const folder_row& folder) {
    calls.push_back("on_folder_change " + std::to_string(row) + " " + folder.name);
    if (row_in_range(row, folders.size(), false, "on_folder_change")) folders[row] = folder;
}

void recording_folder_view::select_all() {
    calls.push_back("select_all");
    // Changes only this view's rows; no viewmodel is told.
    for (auto& f : folders) f.selected = true;
    for (auto& f : files) f.selected = true;
}

void recording_folder_view::set_file_selected(int row, bool selected) {
    calls.push_back("set_file_selected " + std::to_string(row) + " " + (selected ? "true" : "false"));
    if (row_in_range(row, files.size(), false, "set_file_selected")) files[row].selected = selected;
}

void recording_folder_view::set_folder_selected(int row, bool selected) {
    calls.push_back("set_folder_selected " + std::to_string(row) + " " + (selected ? "true" : "false"));
    if (row_in_range(row, folders.size(), false, "set_folder_selected")) folders[row].selected = selected;
}

void recording_folder_view::on_file_added(int row, const file_row& file) {
    calls.push_back("on_file_added " + std::to_string(row) + " " + file.name);
    // The new row goes before the one now at this index, and an index equal to the size appends:
    // with two files, 2 is accepted and 3 fails the test.
    if (row_in_range(row, files.size(), true, "on_file_added")) files.insert(files.begin() + row, file);
}

void recording_folder_view::on_folder_added(int row, const folder_row& folder) {
    calls.push_back("on_folder_added " + std::to_string(row) + " " + folder.name);
    if (row_in_range(row, folders.size(), true, "on_folder_added")) folders.insert(folders.begin() + row, folder);
}

void recording_folder_view::on_listing_failed(const std::string& text) {
    calls.push_back("on_listing_failed " + text);
    // The rows already held stay as they are; only the next on_contents_change clears this text.
    listing_failure = text;
}

// Names come in row order, so comparing them with an expected list also checks where rows were
// inserted and removed.
std::vector<std::string> recording_folder_view::file_names() const {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    return names;
}

std::vector<std::string> recording_folder_view::folder_names() const {
    std::vector<std::string> names;
    for (const auto& f : folders) names.push_back(f.name);
    return names;
}

}  // namespace qv::test
