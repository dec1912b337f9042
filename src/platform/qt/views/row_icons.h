// The explorer's row icons: loaded once from the bundle by the explorer and
// shared by every folder view, and the rule that picks a file row's icon from
// its FileState and the type its name gives.
#pragma once

#include <string>
#include <string_view>

#include <QIcon>

namespace qv {

enum class row_icon {
    downloading,
    uploading,
    deleting,
    failed,
    removed,
    other_solid,
    other_outline,
    image_solid,
    image_outline,
    video_solid,
    video_outline,
    text_solid,
    text_outline,
    folder,
    count_,
};

// The resource path of each icon.
const char* row_icon_path(row_icon icon);

// The icon of a file row in `state` named `name`. A downloaded file shows
// its thumbnail when it has one; this is the icon it shows without one.
row_icon file_row_icon(int state, std::string_view name);

class row_icon_set {
public:
    row_icon_set();  // loads every icon from the bundle
    const QIcon& operator[](row_icon icon) const { return icons_[static_cast<int>(icon)]; }

private:
    QIcon icons_[static_cast<int>(row_icon::count_)];
};

}  // namespace qv
