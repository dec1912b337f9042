/*
 * Each override logs its call before changing the state a test reads, and fields() serves a copy
 * of the scripted list.
 */
#include "support/recording_viewmodel.h"

namespace qv::test {

void recording_viewmodel::action(int id) {
    calls.push_back("action " + std::to_string(id));
    actions.push_back(id);
    if (on_action) on_action(id);
}

std::vector<Field> recording_viewmodel::fields() {
    calls.push_back("fields");
    return field_list;
}

void recording_viewmodel::on_load(const std::shared_ptr<FormView>& view,
                                  const std::shared_ptr<GenericForm>& generic_form) {
    // One handle alone still counts as a load and replaces both kept handles.
    if (!view && !generic_form) {
        calls.push_back("on_load empty");
        ++empty_loads;
        return;
    }
    calls.push_back("on_load");
    ++loads;
    form_view = view;
    form = generic_form;
}

}  // namespace qv::test
