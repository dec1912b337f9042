// forms/: form screens on the desktop. A form viewmodel's Field list becomes
// Qt widgets here (the renderer generic_form over base_form, with one element
// object per widget), shown either as a full-window screen on the main
// window's screen stack (generic_formview, with its "< Back" header) or in a
// modal dialog (dialog hosting a generic_dialog). `screen` is one entry of
// that stack; the stack itself belongs to the view shell, which implements
// screen_stack.
#pragma once

#include "platform/qt/forms/base_form.h"
#include "platform/qt/forms/dialog.h"
#include "platform/qt/forms/field_elements.h"
#include "platform/qt/forms/form_styles.h"
#include "platform/qt/forms/generic_dialog.h"
#include "platform/qt/forms/generic_form.h"
#include "platform/qt/forms/generic_formview.h"
#include "platform/qt/forms/screen.h"
