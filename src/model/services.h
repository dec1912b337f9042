// The one object through which the screens reach the model. It owns the
// model and the model thread: every operation copies its arguments into a
// task and queues it on a stack that the model thread runs newest first, one
// task at a time, so the model and its tree need no lock of their own.
//
// Threads: every operation may be called from any thread (the screens call
// them on the GUI thread), never blocks and returns nothing. Callbacks run on
// the model thread, except read_credentials' (IO thread) and file_path's (GUI
// thread); the screens move them to the GUI thread themselves. platform() is
// plain member access to the model's platform, whose log has its own lock.
//
// The user's operations that reach the object store (a folder opened, a
// download, a save, an upload, a new folder, a delete, a rename) each begin
// an operation of the session's token renewal, as they run: after renewals
// whose tokens the store took for nothing, such an operation may try one
// more, where the rest of an earlier one's requests end refused at once.
//
// Lifetime: constructed once; the constructor ends by starting the model
// thread through Worker::schedule. The destructor stops the thread, waits
// until the task it runs (if any) has finished, destroys the waiting tasks
// unrun and then the model. Completions that arrive later are dropped.
// Neither copyable nor movable: the model's post function and the model
// thread refer to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/task_stack.h"
#include "platform/file_type.h"

namespace qv {

class services {
public:
    // The de-duplication key of the typed requests: one of a type is dropped
    // while another of that type is waiting or running.
    enum class task_type : int { login = 1, read_credentials = 2 };

    services(const std::shared_ptr<Worker>& worker, std::string data_path, const std::shared_ptr<OsIo>& os_io,
             const std::shared_ptr<UiCallback>& ui_callback, bool logging);
    ~services();
    services(const services&) = delete;
    services& operator=(const services&) = delete;

    // Queues a task for the model thread; any thread.
    void enqueue(std::function<void(model&)> task);
    // enqueue, unless a task of this type is still waiting or running: then
    // fn is dropped unrun, and with it the callback it holds.
    void schedule_task(task_type type, std::function<void(model&)> fn);

    custom_platform& platform() { return model_.platform(); }
    // Tasks queued for the model thread and not yet started.
    size_t waiting_tasks() const { return tasks_->waiting(); }

    // Sign-in and sign-out.
    void read_credentials(std::function<void(std::string email, std::string password)> done);
    void login(std::string email, std::string password, bool remember, std::function<void(std::string error)> done);
    void sign_out(std::function<void()> done);
    void cancel_networkoperations(std::function<void(unsigned long)> done);
    // For the owner that is about to destroy this object: writes the tree's
    // last change now (model::close) and calls done on the model thread once
    // the file moves running on the store have ended and the local writes in
    // flight have landed. A sign-out queued before it and not yet begun is
    // performed first, its clearing landed before done; the sign-out's own
    // task then only calls its done. The destructor writes nothing and drops
    // what is still queued.
    void close(std::function<void()> done);

    // Makes the listener the folder's one listener and calls back at once, on
    // the model thread, with the folder's name ("" for the root), its visible
    // sub-folders and listed files in name order, their names, and whether
    // the sign-in's listing of the folder is still to come (the root's, until
    // it has been merged or has failed; the listener then hears of it through
    // on_folder_listing or on_folder_listing_failed). Nothing happens without
    // a tree or for a folder id outside it.
    void listen(int folder, std::weak_ptr<directory_notification> listener,
                std::function<void(std::string, DirectoriesDetail, FilesDetail, std::vector<std::string>,
                                   std::vector<std::string>, bool listing_due)>
                    done);
    // listen, with the files as shared_files_detail (names read in place
    // from the tree's name table, thumbnails only where a file has one): what
    // the folder viewmodel takes, so that a folder of a million files costs
    // the model thread one pass over them and no string per name.
    void listen_rows(int folder, std::weak_ptr<directory_notification> listener,
                     std::function<void(std::string, DirectoriesDetail, std::vector<std::string> folder_names,
                                        shared_files_detail, bool listing_due)>
                         done);

    // Transfers, saves and edits; their progress and rows reach the folder
    // listeners.
    void schedule_batch_download(std::vector<int> folders, std::vector<int> files);
    // cache_path is empty for a downloaded file whose cached content is not
    // whole (the file is remote again).
    void file_path(int file, std::function<void(FileType, std::string cache_path)> done);
    // unwritten(count) on the GUI thread when some files could not be written.
    void save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files,
                  std::function<void(int unwritten)> unwritten = nullptr);
    void retry_thumbnail(int file);
    void file_upload(int folder, const std::string& name, const std::string& local_path,
                     std::vector<uint8_t> thumbnail);
    void files_upload(int folder, const std::vector<std::string>& names, const std::vector<std::string>& local_paths,
                      const std::vector<std::vector<uint8_t>>& thumbnails);
    void upload_all(int folder, const std::string& base_directory, const std::vector<std::string>& files,
                    const std::vector<std::string>& folders);
    void folder_create(int parent, const std::string& name, std::function<void(folder_create_result)> done);
    void schedule_batch_delete(std::vector<int> folders, std::vector<int> files);
    void file_rename(int file, std::string name, std::function<void(file_rename_result)> done);
    void folder_rename(int folder, std::string name, std::function<void(folder_rename_result)> done);

    // Account operations.
    void plans(std::function<void(http_status, std::vector<account_plan>)> done);
    void get_billing(std::function<void(http_status, account_billing)> done);
    void zelvo_validate_receipt(std::string plan, std::string receipt, std::function<void(http_status)> done);
    void signup(std::string email, std::string name, std::string forum_name, std::string password,
                std::function<void(http_status, std::string message)> done);
    void is_forum_name_availible(std::string forum_name, std::function<void(http_status, std::string message)> done);
    void get_user_profile(std::function<void(http_status, account_user_profile)> done);
    void update_profile(std::string name, std::string second, std::string address, std::string phone,
                        std::string company, std::function<void(http_status)> done);
    void change_password(std::string current_password, std::string new_password,
                         std::function<void(http_status)> done);
    void change_forumname(std::string forum_name, std::function<void(http_status)> done);

private:
    // enqueue, for one of the user's operations that reach the store.
    void enqueue_operation(std::function<void(model&)> task);
    // Model thread: takes one of the queued sign-outs still to be performed;
    // false when a close has performed them all.
    bool take_sign_outs_due();

    services(std::shared_ptr<task_stack> tasks, const std::shared_ptr<Worker>& worker, const std::string& data_path,
             const std::shared_ptr<OsIo>& os_io, const std::shared_ptr<UiCallback>& ui_callback, bool logging);

    model model_;
    // Shared with the model's post function and the model thread's task, so
    // that both outlive this object harmlessly once the stack is closed.
    std::shared_ptr<task_stack> tasks_;
    // Sign-outs queued and not yet performed: raised by sign_out on the
    // calling thread, lowered only by model-thread tasks.
    std::atomic<int> sign_outs_due_{0};
};

}  // namespace qv
