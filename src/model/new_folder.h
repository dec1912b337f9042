// The folder a creation or an upload of a local folder tree shows at once:
// the folder of that name under parent, made or shown again. Its save comes
// with the step that ends the request (the creation's, or the upload's
// answer).
#pragma once

#include <string_view>

#include "model/model_context.h"

namespace qv {

// The folder's id (0 when the tree gave none).
int show_new_folder(model_context ctx, int parent, std::string_view name);

}  // namespace qv
