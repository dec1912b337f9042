// Deleting file objects and folder objects on the object store, with what
// the store's answers change in the tree.
//
// A file leaves the tree only once the store has confirmed its delete (2xx,
// or 404: the object is not there). Any other answer, a cancelled request
// included, gives the file back the state it had before and shows the
// folders that were hidden over it meanwhile, so nothing the store still
// holds is shown as gone. Every folder a confirmed delete leaves empty is
// hidden and its folder object deleted.
//
// Threads: model thread. Each delete is one request; its answer is acted on
// while the tree is the one it was sent for.
#pragma once

#include <vector>

#include "directory.h"
#include "model/model_context.h"

namespace qv {

// Deletes the file's object; a delete the store does not confirm gives the
// file `restore` back. Without a session nothing is sent: the file stays
// deleting until the next sign-in.
void delete_file_object(model_context ctx, int file, FileState restore);
// Deletes the folder's folder object, then hides the folder unless it still
// holds a remote or downloaded file; nothing for the root, an unknown folder
// or without a session.
void delete_folder_object(model_context ctx, int folder);
// The folders from `folder` up to `top` were just hidden: their folder
// objects go.
void delete_hidden_folders(model_context ctx, int folder, int top);
// Shows the hidden folders above the file; the ones it showed, top first.
std::vector<int> show_folders_of(directory& tree, int file);

}  // namespace qv
