/*
 * Turns calls from the screens into lambdas that own their arguments and run later against the one
 * model on its thread. Tasks take one of three routes: enqueue for plain ones, enqueue_operation
 * for those that also begin a store operation on the session, and schedule_task for the two
 * requests that must not pile up. Answers travel back through the callback stored in the lambda,
 * not through a return value. sign_out and close share the counter sign_outs_due_, which lets a
 * close take over a sign-out that the newest-first order would otherwise leave behind it.
 */
#include "model/services.h"

#include <utility>

#include "net/openstack_session.h"

namespace qv {

// Makes the stack here so that the private constructor can hand it to two members. model_ is
// declared before tasks_ and is therefore initialised first: its post function copies the pointer,
// and tasks_ then takes the original by move. Swapping the two declarations would leave the post
// function with a null stack.
services::services(const std::shared_ptr<Worker>& worker, std::string data_path, const std::shared_ptr<OsIo>& os_io,
                   const std::shared_ptr<UiCallback>& ui_callback, bool logging)
    : services(std::make_shared<task_stack>(), worker, data_path, os_io, ui_callback, logging) {}

// The stack exists before the model, whose post function holds it.
services::services(std::shared_ptr<task_stack> tasks, const std::shared_ptr<Worker>& worker,
                   const std::string& data_path, const std::shared_ptr<OsIo>& os_io,
                   const std::shared_ptr<UiCallback>& ui_callback, bool logging)
    : model_(data_path, os_io, ui_callback, logging, [tasks](model::task t) { tasks->push(std::move(t)); }),
      tasks_(std::move(tasks)) {
    // Last: the model thread may start before the constructor returns. The
    // thread's task keeps the stack; it reaches the model only while the
    // stack is open, which the destructor ends before the model goes.
    worker->schedule(std::make_shared<lambda_task>([tasks = tasks_, m = &model_] { tasks->run(m); }));
}

// Closing must come before the members go, because the thread's task holds a bare pointer to
// model_. The stack object can outlive tasks_ through the copies in the post function and in the
// thread's task.
services::~services() { tasks_->close(); }

// Tasks that wait together run in reverse: push A, then B, while the thread is busy, and B runs
// first. Work that depends on an earlier task must be queued from that task or its callback, not
// merely after it.
void services::enqueue(std::function<void(model&)> task) { tasks_->push(std::move(task)); }

namespace {

void begin_operation(model& m) {
    // Without a session there is no renewal to begin; the caller's task still runs.
    if (openstack::session* session = m.object_session()) session->begin_operation();
}

}  // namespace

// The operation begins inside the task, not at the call, because the session belongs to the model
// thread and may have been replaced while the task waited.
void services::enqueue_operation(std::function<void(model&)> task) {
    enqueue([task = std::move(task)](model& m) {
        begin_operation(m);
        task(m);
    });
}

// The type is held by the task, not by the requests it starts. A second login queued while the
// first still waits is dropped; one queued after the first task has returned runs and supersedes
// the earlier chain.
void services::schedule_task(task_type type, std::function<void(model&)> fn) {
    tasks_->push_typed(static_cast<int>(type), std::move(fn));
}

void services::read_credentials(std::function<void(std::string, std::string)> done) {
    schedule_task(task_type::read_credentials, [done = std::move(done)](model& m) { m.read_credentials(done); });
}

void services::login(std::string email, std::string password, bool remember, std::function<void(std::string)> done) {
    schedule_task(task_type::login, [email = std::move(email), password = std::move(password), remember,
                                     done = std::move(done)](model& m) { m.login(email, password, remember, done); });
}

void services::sign_out(std::function<void()> done) {
    // Counted before it is queued, so that a close queued after it sees it.
    ++sign_outs_due_;
    // Capturing this is sound because the destructor lets a running task finish and destroys the
    // waiting ones unrun.
    enqueue([this, done = std::move(done)](model& m) {
        // Tasks are not paired with counts: after a close has set the count to 0, each sign-out
        // task still queued skips the work but answers its own caller.
        if (!take_sign_outs_due()) return done();  // a close has signed out already
        m.sign_out(done);
    });
}

bool services::take_sign_outs_due() {
    // Only this thread lowers the count, so it cannot fall between the two.
    if (sign_outs_due_.load() == 0) return false;
    // Another thread may raise the count after the load, which does no harm: 1 is seen, sign_out
    // makes it 2, and this leaves 1 for the task that sign_out queues.
    --sign_outs_due_;
    return true;
}

void services::cancel_networkoperations(std::function<void(unsigned long)> done) {
    enqueue([done = std::move(done)](model& m) { m.cancel_networkoperations(done); });
}

void services::close(std::function<void()> done) {
    // The stack runs newest first, so a sign-out queued before the close
    // would run after it, if at all: the close performs it first, and the
    // next start finds the user signed out.
    enqueue([this, done = std::move(done)](model& m) {
        // Reading and clearing are one atomic step, so a sign_out on another thread is either
        // covered here or left for its own task. With two sign-outs waiting the exchange returns
        // 2, and the single sign-out below serves both.
        if (sign_outs_due_.exchange(0) == 0) return m.close(done);
        // The close starts from the sign-out's callback, not after the call, since the sign-out's
        // clearing has to land first.
        m.sign_out([&m, done] { m.close(done); });
    });
}

namespace {

// The listen task: the listener registered, then `deliver(model, tree,
// listing_due)` hands the folder's listing over, then a failed listing of
// the folder is started again.
template <typename Deliver>
std::function<void(model&)> listen_task(int folder, std::weak_ptr<directory_notification> listener,
                                        Deliver deliver) {
    // The listener is held weakly, so a waiting task does not keep a closed screen's listener
    // alive.
    return [folder, listener = std::move(listener), deliver = std::move(deliver)](model& m) {
        directory* tree = m.tree();
        // A folder id from an earlier tree may lie outside this one.
        if (!tree || folder < 0 || folder >= tree->folder_count()) return;
        // Registration and hand-over happen in one task, so no other model task can change the
        // tree between them and leave the listener with a listing that misses the change.
        m.set_listener(folder, listener);
        // Folder 0 is the root, the one folder the sign-in listing fetches; for folder 3, say, the
        // flag is false even while that listing is due.
        deliver(m, *tree, folder == 0 && m.sign_in_listing_due());
        // A folder whose listing failed is listed again when it is opened
        // again, as an operation of the user's.
        begin_operation(m);
        m.list_again_if_failed(folder);
    };
}

}  // namespace

void services::listen(int folder, std::weak_ptr<directory_notification> listener,
                      std::function<void(std::string, DirectoriesDetail, FilesDetail, std::vector<std::string>,
                                         std::vector<std::string>, bool)>
                          done) {
    // Plain enqueue, because listen_task begins the operation itself, and does so after the id
    // check: a stale folder id begins none.
    enqueue(listen_task(folder, std::move(listener), [folder, done = std::move(done)](model& m, directory& tree,
                                                                                      bool due) {
        DirectoriesDetail dirs = tree.list_directory_columns(folder);
        FilesDetail files = m.listed_files(folder);
        // Names are looked up while dirs and files still hold their id columns; the call below
        // moves both away.
        std::vector<std::string> dir_names = tree.dir_names(dirs.name_ids);
        std::vector<std::string> file_names = tree.file_names(files.name_ids);
        done(tree.folder_name(folder), std::move(dirs), std::move(files), std::move(dir_names), std::move(file_names),
             due);
    }));
}

void services::listen_rows(int folder, std::weak_ptr<directory_notification> listener,
                           std::function<void(std::string, DirectoriesDetail, std::vector<std::string>,
                                              shared_files_detail, bool)>
                               done) {
    enqueue(listen_task(folder, std::move(listener), [folder, done = std::move(done)](model& m, directory& tree,
                                                                                      bool due) {
        DirectoriesDetail dirs = tree.list_directory_columns(folder);
        std::vector<std::string> dir_names = tree.dir_names(dirs.name_ids);
        // dir_names was filled beforehand because dirs is moved in this call. The rows come from
        // the model and do not depend on dirs, so the order in which the arguments are evaluated
        // does not matter.
        done(tree.folder_name(folder), std::move(dirs), std::move(dir_names), m.listed_file_rows(folder), due);
    }));
}

void services::schedule_batch_download(std::vector<int> folders, std::vector<int> files) {
    enqueue_operation([folders = std::move(folders), files = std::move(files)](model& m) {
        m.schedule_batch_download(folders, files);
    });
}

// Not one of the store operations, so it leaves the session's token renewal alone.
void services::file_path(int file, std::function<void(FileType, std::string)> done) {
    enqueue([file, done = std::move(done)](model& m) { m.file_path(file, done); });
}

void services::save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files,
                        std::function<void(int)> unwritten) {
    // The references are captured as copies, since the caller's strings and vectors may be gone
    // when the task runs. unwritten may be an empty function, the header's default, and is handed
    // on as it came.
    enqueue_operation([destination, folders, files, unwritten = std::move(unwritten)](model& m) {
        m.save_all(destination, folders, files, unwritten);
    });
}

void services::retry_thumbnail(int file) {
    enqueue([file](model& m) { m.retry_thumbnail(file); });
}

void services::file_upload(int folder, const std::string& name, const std::string& local_path,
                           std::vector<uint8_t> thumbnail) {
    enqueue_operation([folder, name, local_path, thumbnail = std::move(thumbnail)](model& m) {
        m.direct_upload(folder, name, local_path, thumbnail);
    });
}

void services::files_upload(int folder, const std::vector<std::string>& names,
                            const std::vector<std::string>& local_paths,
                            const std::vector<std::vector<uint8_t>>& thumbnails) {
    // All three lists, thumbnail bytes included, are copied on the calling thread; file_upload
    // moves its single thumbnail instead.
    enqueue_operation([folder, names, local_paths, thumbnails](model& m) {
        m.files_upload(folder, names, local_paths, thumbnails);
    });
}

void services::upload_all(int folder, const std::string& base_directory, const std::vector<std::string>& files,
                          const std::vector<std::string>& folders) {
    enqueue_operation(
        [folder, base_directory, files, folders](model& m) { m.upload_all(folder, base_directory, files, folders); });
}

void services::folder_create(int parent, const std::string& name, std::function<void(folder_create_result)> done) {
    enqueue_operation([parent, name, done = std::move(done)](model& m) { m.create_folder(parent, name, done); });
}

void services::schedule_batch_delete(std::vector<int> folders, std::vector<int> files) {
    enqueue_operation([folders = std::move(folders), files = std::move(files)](model& m) {
        m.schedule_batch_delete(folders, files);
    });
}

void services::file_rename(int file, std::string name, std::function<void(file_rename_result)> done) {
    enqueue_operation(
        [file, name = std::move(name), done = std::move(done)](model& m) { m.file_rename(file, name, done); });
}

void services::folder_rename(int folder, std::string name, std::function<void(folder_rename_result)> done) {
    enqueue_operation(
        [folder, name = std::move(name), done = std::move(done)](model& m) { m.rename_folder(folder, name, done); });
}

// This and the calls below concern the account, not the object store, so they use plain enqueue
// and begin no store operation.
void services::plans(std::function<void(http_status, std::vector<account_plan>)> done) {
    enqueue([done = std::move(done)](model& m) { m.plans(done); });
}

void services::get_billing(std::function<void(http_status, account_billing)> done) {
    enqueue([done = std::move(done)](model& m) { m.get_billing(done); });
}

void services::zelvo_validate_receipt(std::string plan, std::string receipt, std::function<void(http_status)> done) {
    enqueue([plan = std::move(plan), receipt = std::move(receipt), done = std::move(done)](model& m) {
        m.zelvo_validate_receipt(plan, receipt, done);
    });
}

void services::signup(std::string email, std::string name, std::string forum_name, std::string password,
                      std::function<void(http_status, std::string)> done) {
    enqueue([email = std::move(email), name = std::move(name), forum_name = std::move(forum_name),
             password = std::move(password), done = std::move(done)](model& m) {
        m.signup(email, name, forum_name, password, done);
    });
}

// Checks that wait together are asked newest first: after "ab" and then "abc", the one for "abc"
// goes out first. The callback carries no name, so the caller must bind the name it asked about.
void services::is_forum_name_availible(std::string forum_name, std::function<void(http_status, std::string)> done) {
    enqueue([forum_name = std::move(forum_name), done = std::move(done)](model& m) {
        m.is_forum_name_availible(forum_name, done);
    });
}

void services::get_user_profile(std::function<void(http_status, account_user_profile)> done) {
    enqueue([done = std::move(done)](model& m) { m.get_user_profile(done); });
}

void services::update_profile(std::string name, std::string second, std::string address, std::string phone,
                              std::string company, std::function<void(http_status)> done) {
    enqueue([name = std::move(name), second = std::move(second), address = std::move(address),
             phone = std::move(phone), company = std::move(company), done = std::move(done)](model& m) {
        m.update_profile(name, second, address, phone, company, done);
    });
}

// Not a typed request: a repeated call is not dropped, and of two waiting changes the later runs
// first.
void services::change_password(std::string current_password, std::string new_password,
                               std::function<void(http_status)> done) {
    enqueue([current_password = std::move(current_password), new_password = std::move(new_password),
             done = std::move(done)](model& m) { m.change_password(current_password, new_password, done); });
}

void services::change_forumname(std::string forum_name, std::function<void(http_status)> done) {
    enqueue([forum_name = std::move(forum_name), done = std::move(done)](model& m) {
        m.change_forumname(forum_name, done);
    });
}

}  // namespace qv
