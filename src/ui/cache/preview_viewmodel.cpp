/*
 * Opens the preview that fits a file's type, once the model has told the type and the
 * content-cache path. show sends the request, and its answer arrives in open. From there
 * open_preview makes the matching call on the view, and its result decides whether on_shown runs.
 */
#include "ui/cache/preview_viewmodel.h"

#include <utility>

#include "model/services.h"
#include "ui/post_to_gui.h"

namespace qv {

bool open_preview(FolderView& view, FileType type, const std::shared_ptr<PreViewmodel>& preview,
                  const std::string& name, const std::string& path) {
    if (path.empty()) return false;  // no whole cached content to show
    switch (type) {
        case FileType::image: view.create_photo_preview(preview, name, path); return true;
        case FileType::video: view.create_video_preview(preview, name, path); return true;
        case FileType::text: view.create_text_preview(preview, name, path); return true;
        default: return false;
    }
}

preview_viewmodel::preview_viewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type,
                                     services* services, int file_id, std::string file_name,
                                     std::shared_ptr<FolderView> folder_view)
    : ui_callback_(std::move(ui_callback)),
      screen_type_(screen_type),
      services_(services),
      file_id_(file_id),
      file_name_(std::move(file_name)),
      folder_view_(std::move(folder_view)) {}

void preview_viewmodel::show(std::function<void()> on_shown) {
    // The callback owns on_shown but holds this object weakly, so an answer that comes after the
    // last owner has let go opens nothing.
    services_->file_path(file_id_, while_alive(std::weak_ptr<preview_viewmodel>(shared_from_this()),
                                               [on_shown = std::move(on_shown)](
                                                   const std::shared_ptr<preview_viewmodel>& me, FileType type,
                                                   const std::string& path) { me->open(type, path, on_shown); }));
}

void preview_viewmodel::open(FileType type, const std::string& path, const std::function<void()>& on_shown) {
    if (!folder_view_) return;
    // The view is asked first, and on_shown runs only if a preview was requested. It is tested
    // before the call because calling an empty std::function throws.
    if (open_preview(*folder_view_, type, shared_from_this(), file_name_, path) && on_shown) on_shown();
}

void preview_viewmodel::delete_file() { services_->schedule_batch_delete({}, {file_id_}); }

}  // namespace qv
