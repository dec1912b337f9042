// The registration form's description in its three layouts. Every layout has
// the same fourteen elements with the same ids; ScreenType 1 stacks them one
// per row and centres everything, 2 pairs them up, and every other value (the
// desktop) is the desktop layout.
#pragma once

#include <vector>

#include "ui/form.h"

namespace qv {

// Element ids of the registration form.
namespace signup_id {
constexpr int email = 1;
constexpr int name = 2;
constexpr int forum_name = 3;
constexpr int check_availability = 4;
constexpr int password = 5;
constexpr int repeated_password = 6;
constexpr int terms = 7;
constexpr int register_button = 8;
constexpr int availability_line = 9;
constexpr int status_line = 10;
constexpr int promo_code = 11;
}  // namespace signup_id

// The layout for the screen type, defaults resolved (size 1; centred in the
// layout of ScreenType 1, left in the others).
std::vector<Field> signup_fields(ScreenType screen_type);

}  // namespace qv
