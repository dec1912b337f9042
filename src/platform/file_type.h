// The kind of a file as decided by its upper-cased extension.
#pragma once

namespace qv {

enum FileType : int { image = 0, text = 1, video = 2, other = 3 };

}  // namespace qv
