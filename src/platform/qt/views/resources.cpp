#include "platform/qt/views/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope.
static void register_zelvo_bundle() { Q_INIT_RESOURCE(zelvo); }

namespace qv {

void init_zelvo_resources() {
    static const bool registered = (register_zelvo_bundle(), true);
    (void)registered;
}

}  // namespace qv
