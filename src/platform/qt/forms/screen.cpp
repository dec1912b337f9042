#include "platform/qt/forms/screen.h"

namespace qv {

void close_all_screens(screen_stack& stack) {
    for (std::size_t left = stack.size(); left > 0; --left) {
        std::shared_ptr<screen> entry = stack.top();  // kept alive until closed
        stack.pop();
        if (entry) entry->close();
    }
}

}  // namespace qv
