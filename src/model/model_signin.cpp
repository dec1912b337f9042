// Sign-in (the chain itself is sign_in_chain), the stored user, the tree
// snapshot's lifecycle and sign-out.
#include <utility>

#include "model/large_objects_file.h"
#include "model/local_cache_open.h"
#include "model/model.h"
#include "model/model_context.h"
#include "model/sign_in_chain.h"
#include "model/stored_user.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"
#include "tree_snapshot.h"

namespace qv {

void model::login(std::string user, std::string password, bool remember, std::function<void(std::string)> done) {
    sign_in_chain::start(*this, std::move(user), std::move(password), remember, std::move(done));
}

void model::read_or_create_local_cache(std::function<void(bool)> done) {
    local_cache_open::start(*this, [done = std::move(done)](model_context, bool opened) { done(opened); });
}

void model::save() {
    saves_.save(*this);
    save_large_objects(*this);
}

void model::close(std::function<void()> done) {
    saves_.close(*this);
    save_large_objects(*this);
    // Each step of a running move writes what it changed at once from now
    // on; the last of them is on its way once the move has ended.
    running_moves_.after([this, done = std::move(done)] { local_writes_.after(done); });
}

void model::read_safely(const std::string& name, std::function<void(std::vector<uint8_t>)> done) {
    platform_.file_readall_safely(data_path(name), std::move(done));
}

void model::read_credentials(std::function<void(std::string, std::string)> done) {
    pending_op op = begin_local_op(guard::none);
    read_safely("config.bin", [op, done](std::vector<uint8_t> content) {
        stored_user stored = parse_stored_user(content);
        if (!stored.has_password) return done(stored.name, std::string());
        op.finish([name = std::move(stored.name), done](model& m) {
            m.platform_.file_read_password(name, [name, done](std::string password) { done(name, password); });
        });
    });
}

void model::sign_out(std::function<void()> done) {
    direct_cancel_network_operations();
    const std::string user = signed_in_.user();
    // Saving stops with the tree; every completion of the old tree or of a
    // sign-in chain still running is ignored from here on.
    set_tree(nullptr);
    signed_in_.signed_out();
    listeners_.clear();
    listings_.forget_failures();
    sent_percentages_.clear();
    saves_.mark_saved(0);
    // The IO queue runs newest first: clearing now would let a write already
    // in flight land after it.
    local_writes_.after([this, user, done] { finish_sign_out(user, done); });
}

void model::finish_sign_out(const std::string& user, const std::function<void()>& done) {
    platform_.file_write_password(user, std::string(), [](bool) {});
    pending_op op = begin_local_op(guard::none);
    // What was found of the user's large objects goes with the snapshot.
    platform_.os_io_->remove_file(
        data_path(large_objects_file_name(user)), std::make_shared<lambda_bool_result>([op, user, done](bool) {
            op.finish([user, done](model& m) {
                m.cache_.clear_at_sign_out(user, snapshot_stem(user), [done](model&) { done(); });
            });
        }));
}

}  // namespace qv
