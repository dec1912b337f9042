#include "platform/qt/forms/base_form.h"

#include <QLabel>

#include "platform/qt/forms/scroll_keeping.h"

namespace qv {

interactive_element* base_form::find_element(int id) const {
    if (auto it = elements_.find(id); it != elements_.end()) return it->second.get();
    if (auto it = inputs_.find(id); it != inputs_.end()) return it->second.get();
    return nullptr;
}

std::string base_form::get_value(int id) {
    auto it = inputs_.find(id);
    return it == inputs_.end() ? std::string() : it->second->get_value();
}

void base_form::set_value(int id, std::string value) {
    if (auto* element = find_element(id)) element->set_value(value);
}

void base_form::set_options(int id, std::string options) {
    if (auto it = inputs_.find(id); it != inputs_.end()) it->second->set_options(options);
}

bool base_form::set_enabled(int id, bool enabled) {
    // The form stays where it is while the focus moves on from the elements disabled.
    const scroll_positions_kept in_place(message_label_);
    if (id == -1) {
        // A form disabled as a whole numbers its elements from 1 without gaps.
        for (int next = 1; auto* element = find_element(next); ++next) element->set_enabled(enabled);
        return true;
    }
    auto* element = find_element(id);
    if (element) element->set_enabled(enabled);
    return element != nullptr;
}

void base_form::set_error(int id, std::string error) {
    if (auto it = inputs_.find(id); it != inputs_.end()) {
        it->second->set_error(error);
        return;
    }
    if (!message_label_) return;
    message_label_->setText(QString::fromStdString(error));
    // Shown where the user looks: a form scrolled down to its button has its message line out of sight.
    if (!error.empty()) bring_into_view(*message_label_);
}

bool base_form::validate() {
    if (message_label_) message_label_->clear();
    for (auto& [id, input] : inputs_) input->set_error("");
    bool all_passed = true;
    for (auto& [id, input] : inputs_) all_passed = input->validate() && all_passed;
    return all_passed;
}

std::string base_form::message() const { return message_label_ ? message_label_->text().toStdString() : std::string(); }

}  // namespace qv
