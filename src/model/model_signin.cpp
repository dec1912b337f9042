// Sign-in, the stored user, the tree snapshot's lifecycle and sign-out.
#include <utility>

#include "model/model.h"
#include "model/object_store_address.h"
#include "model/stored_user.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"
#include "tree_snapshot.h"

namespace qv {

namespace {

const char* const login_failed = "Login failed";

}  // namespace

void model::login(std::string user, std::string password, bool remember, std::function<void(std::string)> done) {
    // A newer sign-in or a sign-out supersedes this chain; its steps then
    // report failure and change nothing.
    const uint64_t serial = ++signin_serial_;
    start_net_op(guard::none, [&](const pending_op& op) {
        return openstack::session::connect(
            platform_, user, password, "Storage", object_store_auth_url(),
            [op, serial, user, password, remember, done](std::unique_ptr<openstack::session> session) {
                auto held = std::make_shared<std::unique_ptr<openstack::session>>(std::move(session));
                op.finish([serial, user, password, remember, done, held](model& m) {
                    if (serial != m.signin_serial_ || !*held) return done(login_failed);
                    m.login_connected(user, password, remember, std::move(*held), done);
                });
            });
    });
}

void model::login_connected(const std::string& user, const std::string& password, bool remember,
                            std::unique_ptr<openstack::session> session,
                            const std::function<void(std::string)>& done) {
    const uint64_t serial = signin_serial_;
    session_ = std::move(session);
    user_ = user;
    password_remembered_ = remember;
    // A tree belongs to one user: the new sign-in reads its own snapshot, and
    // nothing may save the old tree under the new user's name meanwhile.
    if (directory_) set_tree(nullptr);

    start_net_op(guard::none, [&](const pending_op& op) {
        return zelvo_session::connect(
            platform_, user, password, [op, serial, done](http_status, std::unique_ptr<zelvo_session> account) {
                auto held = std::make_shared<std::unique_ptr<zelvo_session>>(std::move(account));
                op.finish([serial, done, held](model& m) {
                    if (serial != m.signin_serial_) return done(login_failed);
                    m.account_session_ = std::move(*held);
                    model* self = &m;  // the callback runs on the model thread, inside m's own call
                    m.read_or_create_local_cache([self, serial, done](bool ok) { self->signed_in(serial, ok, done); });
                });
            });
    });

    // The stored user, then the remembered password (the empty string when
    // the user does not want to be remembered, which forgets an earlier one).
    const std::string stored_password = remember ? password : std::string();
    pending_op op = begin_local_op(guard::none);
    local_write_started();
    platform_.file_writeall_safely(data_path("config.bin"), stored_user_bytes(user),
                                   [op, user, stored_password, serial](bool) {
                                       op.finish([user, stored_password, serial](model& m) {
                                           m.local_write_finished();
                                           m.store_password(user, stored_password, serial);
                                       });
                                   });
}

void model::signed_in(uint64_t serial, bool cache_ok, const std::function<void(std::string)>& done) {
    if (serial != signin_serial_) return done(login_failed);
    if (!cache_ok || !directory_) {
        // A sign-in reported as failed leaves the model signed out.
        session_.reset();
        account_session_.reset();
        user_.clear();
        password_remembered_ = false;
        return done(login_failed);
    }
    std::shared_ptr<resumption> interrupted = take_interrupted_transfers();
    // Set before the success is told: the root's first listener may ask
    // before the listing has started.
    sign_in_listing_due_ = true;
    done(std::string());
    enqueue_([interrupted](model& m) { m.sign_in_listing(interrupted); });
}

void model::store_password(const std::string& user, const std::string& password, uint64_t serial) {
    // After a sign-out the password must not come back.
    if (serial != signin_serial_) return;
    pending_op op = begin_local_op(guard::none);
    local_write_started();
    platform_.file_write_password(user, password, [op](bool ok) {
        op.finish([ok](model& m) {
            m.local_write_finished();
            if (!ok) m.log(__FILE__, __LINE__, "Failed to write password", error);
        });
    });
}

void model::read_or_create_local_cache(std::function<void(bool)> done) {
    const uint64_t serial = signin_serial_;
    content_dir_ = data_path("cache/content");
    pending_op op = begin_local_op(guard::none);
    platform_.make_path(content_dir_, [op, serial, done](bool made) {
        op.finish([made, serial, done](model& m) {
            if (!made || serial != m.signin_serial_) return done(false);
            pending_op read = m.begin_local_op(guard::none);
            // IO thread: the tree is built as the snapshot's pieces arrive, and
            // is shared with nothing until it is installed.
            auto loaded = std::make_shared<std::unique_ptr<directory>>();
            m.platform_.file_read_safely_in_pieces(
                m.data_path(snapshot_file_name(m.user_)),
                [loaded](piece_source& content) { *loaded = read_snapshot(content); },
                [read, serial, loaded, done](bool intact) {
                    // A snapshot that was not whole or whose digest differs is
                    // as good as none: the next listing fills a new tree.
                    if (!intact) *loaded = std::make_unique<directory>();
                    read.finish([serial, loaded, done](model& m) { m.local_cache_read(serial, loaded, done); });
                });
        });
    });
}

void model::local_cache_read(uint64_t serial, std::shared_ptr<std::unique_ptr<directory>> loaded,
                             const std::function<void(bool)>& done) {
    if (serial != signin_serial_) return done(false);
    set_tree(std::move(*loaded));
    saved_generation_ = directory_->generation();
    done(true);
}

void model::save() {
    if (!directory_ || directory_->generation() == saved_generation_) return;
    // Changes made during a write or the pause after it are written when the
    // pause ends: finishing transfers rewrite the whole snapshot at most once
    // a second. What a crash loses meanwhile the next sign-in's resumption
    // redoes (a complete cache file answers at once).
    if (saving_ || save_paused_) return;
    saving_ = true;
    saved_generation_ = directory_->generation();
    pending_op op = begin_local_op(guard::none);
    local_write_started();
    platform_.file_writeall_safely(data_path(snapshot_file_name(user_)), write_snapshot(*directory_), [op](bool) {
        op.finish([](model& m) {
            m.saving_ = false;
            m.pause_saves();
            m.local_write_finished();
        });
    });
}

void model::pause_saves() {
    if (!directory_) return;
    save_paused_ = true;
    const pending_op op = begin_local_op(guard::tree);
    platform_.wait(snapshot_pause_ms, [op] {
        op.finish([](model& m) {
            m.save_paused_ = false;
            m.save();
        });
    });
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

void model::local_write_finished() {
    if (--local_writes_ > 0) return;
    auto waiting = std::move(after_local_writes_);
    after_local_writes_.clear();
    for (auto& fn : waiting) fn();
}

void model::after_local_writes(std::function<void()> fn) {
    if (local_writes_ == 0) return fn();
    after_local_writes_.push_back(std::move(fn));
}

void model::sign_out(std::function<void()> done) {
    direct_cancel_network_operations();
    const std::string user = user_;
    ++signin_serial_;
    // Saving stops with the tree; every completion of the old tree or of a
    // sign-in chain still running is ignored from here on.
    set_tree(nullptr);
    session_.reset();
    account_session_.reset();
    listeners_.clear();
    failed_listings_.clear();
    sent_percentages_.clear();
    user_.clear();
    password_remembered_ = false;
    saved_generation_ = 0;
    // The IO queue runs newest first: clearing now would let a write already
    // in flight land after it.
    after_local_writes([this, user, done] { finish_sign_out(user, done); });
}

void model::finish_sign_out(const std::string& user, const std::function<void()>& done) {
    platform_.file_write_password(user, std::string(), [](bool) {});
    pending_op op = begin_local_op(guard::none);
    platform_.file_clear_cache(user, snapshot_stem(user), [op, done](bool) { op.finish([done](model&) { done(); }); });
}

}  // namespace qv
