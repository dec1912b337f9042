// Registers the compiled-in resource bundle (icons, images, style sheet,
// fonts). The bundle lives in a static library, so it must be registered by
// a call; this one may be made any number of times, from the GUI thread.
#pragma once

namespace qv {

void init_zelvo_resources();

}  // namespace qv
