// What an upload of local files and folder trees sends to
// FolderViewmodel::upload_all: a local base folder and the file and folder
// names relative to it, for a drop on the tree or a folder chosen in a dialog.
//
// Every path is taken canonically (links resolved), and an entry is listed
// only when it is a chosen item itself or lies below a chosen folder plus
// "/": a link inside a chosen folder that leads out of it (to a private file
// elsewhere) is left out, and so is a sibling whose name merely begins with
// the chosen folder's name. The base folder is the longest folder common to
// all chosen items, so that items from several folders keep meaningful
// names; the folders between the base and each item are listed too, so that
// the remote tree mirrors the local one. Hidden entries are neither listed
// nor entered, links to folders are not entered, and entries that vanish
// meanwhile are left out. Both name lists are in byte order without repeats.
#pragma once

#include <string>
#include <vector>

#include <QStringList>

namespace qv {

struct upload_lists {
    std::string base;                  // UTF-8, "/"-separated, no trailing "/" (but "/" itself)
    std::vector<std::string> files;    // relative to base
    std::vector<std::string> folders;  // relative to base, each after its parent

    bool empty() const { return files.empty() && folders.empty(); }
};

// From the local files and folders chosen or dropped; anything that is
// neither (a missing path, a device) is ignored.
upload_lists make_upload_lists(const QStringList& local_paths);

// The longest folder that holds every one of these absolute canonical paths
// ("/" at least); empty for no paths.
std::string common_folder(const std::vector<std::string>& folders);

}  // namespace qv
