// The sign-in chain after the success report: the listing of the whole
// container merged into the tree, interrupted transfers resumed or given up,
// the root listed and the snapshot saved.
#include "model/model.h"

namespace qv {

// Queued once per successful sign-in; the listing and resumption steps are
// built on the transfers and edits and join here.
void model::sign_in_listing() {}

}  // namespace qv
