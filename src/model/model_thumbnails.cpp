// Thumbnails of cached contents (thumbnail_request).
#include "model/model.h"
#include "model/model_context.h"
#include "model/thumbnail_request.h"

namespace qv {

void model::report_thumbnail(int file, content_hash hash, bool force) {
    thumbnail_request::start(*this, file, hash, force);
}

// The hash is read from the tree at the time of the call, so a retry asks for the content the
// entry names now.
void model::retry_thumbnail(int file) {
    if (!directory_ || !valid_file(file)) return;
    report_thumbnail(file, directory_->file_hash(file), true);
}

}  // namespace qv
