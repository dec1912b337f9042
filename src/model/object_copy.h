// The server-side copy a rename makes of one object. A copy whose answer is
// lost (the reply cut or timed out: no status) may have been made on the
// store all the same; the store is then asked about both names (HEAD,
// name_lookup.h) before the copy counts as failed: it counts as made when
// the new name holds the source's content, that is when both objects give
// the same etag and neither is assembled from segments (the etag of such an
// object says nothing of its content, and its copy may be another kind of
// object). Without that word it fails as a copy without an answer does.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its requests.
#pragma once

#include <functional>
#include <string>

#include "model/model_context.h"

namespace qv {

// Told on the model thread while the tree is the same: the copy's status and
// the etag of the object it made ((0, 0) without one); for a copy found made
// after a lost answer, the new name's HEAD status (2xx) and etag; 0 and
// (0, 0) for a lost answer otherwise.
using object_copied = std::function<void(model_context, int status, content_hash copy)>;

// Copies `from` to `to` (encoded paths, as the session sends them). Needs a
// session.
void copy_object(model_context ctx, const std::string& from, const std::string& to, object_copied done);

}  // namespace qv
