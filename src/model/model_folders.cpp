// Folder creation: the folder shows in the tree at once and its pseudo-folder
// object is sent; a creation the store refuses is taken back while the
// folder is still empty.
#include <string>
#include <utility>

#include "model/model.h"
#include "model/model_context.h"
#include "model/new_folder.h"
#include "model/object_name.h"
#include "model/utf8_letters.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

void creation_answered(model_context ctx, int folder, bool appeared, int status) {
    if (succeeded(status)) return;
    ctx.log(__FILE__, __LINE__, "Folder creation refused with status " + std::to_string(status), error);
    directory& tree = *ctx.tree();
    // Only what this creation made appear is taken back, and only while
    // nothing was put into it meanwhile.
    if (!appeared || folder <= 0 || folder >= tree.folder_count() || tree.folder_hidden(folder) ||
        !tree.folder_empty(folder))
        return;
    tree.hide_folder(folder);
    ctx.commit();
}

}  // namespace

int show_new_folder(model_context ctx, int parent, std::string_view name) {
    const int folder = ctx.tree()->add_folder(parent, name);
    // Told also when the folder stood already: the request named it.
    ctx.commit(tree_change().folder_added(folder, -1).saved_later());
    return folder;
}

void model::create_folder(int parent, const std::string& name, std::function<void(folder_create_result)> done) {
    if (!directory_) return;
    // A name is one segment of the object path, never a path of its own, and
    // it is text: the store takes UTF-8 names only.
    if (find_letter_or_digit(name) != letters_found::some || !acceptable_object_name(name))
        return done(folder_create_result::invalid_name);
    create_folder_no_check(parent, name, done);
    commit();
}

int model::create_folder_no_check(int parent, const std::string& name,
                                  std::function<void(folder_create_result)> done) {
    if (!directory_) return 0;
    directory& tree = *directory_;
    if (!valid_folder(parent)) {
        if (done) done(folder_create_result::failed);
        return 0;
    }
    const int existing = tree.dir_from_name(parent, name);
    const bool appeared = existing < 0 || tree.folder_hidden(existing);
    const int folder = show_new_folder(*this, parent, name);
    if (folder == 0) {
        if (done) done(folder_create_result::failed);
        return 0;
    }
    if (signed_in_.object_session()) {
        const std::string path = tree.encoded_path_from_dir(folder);
        start_net_op(guard::tree, [&](const pending_op& op) {
            return signed_in_.object_session()->create_folder(path, [op, folder, appeared](int status, const std::vector<Header>&,
                                                                        std::string) {
                op.finish([folder, appeared, status](model& m) { creation_answered(m, folder, appeared, status); });
            });
        });
    }
    if (done) done(folder_create_result::ok);
    return folder;
}

}  // namespace qv
