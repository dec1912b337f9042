// The model's listing entry points; the listings themselves are operations
// of their own (folder_refresh, listing_pages).
#include "model/folder_refresh.h"
#include "model/model.h"

namespace qv {

void model::load_fresh_folder(int folder) { folder_refresh::start(*this, folder); }

void model::list_again_if_failed(int folder) { folder_refresh::again_if_failed(*this, folder); }

}  // namespace qv
