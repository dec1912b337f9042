// One downloaded file being previewed: asks the model for the file's type
// and content-cache path, then asks the folder's view for the matching
// preview, handing itself over so that the preview can delete the file.
//
// GUI thread (the model answers file_path there). Made with
// std::make_shared (show throws std::bad_weak_ptr otherwise); the pending
// answer holds it only weakly, so whoever wants the preview keeps it alive
// through on_shown.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/file_type.h"
#include "ui/folder_interfaces.h"

namespace qv {

class services;
class UiCallback;

class preview_viewmodel : public PreViewmodel, public std::enable_shared_from_this<preview_viewmodel> {
public:
    preview_viewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                      int file_id, std::string file_name, std::shared_ptr<FolderView> folder_view);

    // Opens the preview; on_shown runs after an image, video or text
    // preview was asked for, and not for a file of any other type.
    void show(std::function<void()> on_shown);
    void delete_file() override;

private:
    void open(FileType type, const std::string& path, const std::function<void()>& on_shown);

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;
    int file_id_;
    std::string file_name_;
    std::shared_ptr<FolderView> folder_view_;
};

// Asks the view for the preview of a file of this type; false for a type
// that has none and for an empty path (no whole cached content).
bool open_preview(FolderView& view, FileType type, const std::shared_ptr<PreViewmodel>& preview,
                  const std::string& name, const std::string& path);

}  // namespace qv
