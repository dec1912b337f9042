// The two forms that ask for a new name for one file or one folder and ask
// the model to rename it: the same form (rename_form) with its own texts and
// model operation. A name left as it was closes the form and sends nothing,
// and a name of white space only or one holding "/" is refused here and not
// sent; a refused rename keeps the form open with the refusal in its message
// line, so nothing is reported as renamed that was not.
//
// GUI thread; the model's answer is posted back and dropped when the form's
// viewmodel is gone. Made with std::make_shared (a rename throws
// std::bad_weak_ptr otherwise).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/edit_results.h"
#include "ui/form.h"

namespace qv {

class services;
class UiCallback;

class rename_form : public FormViewmodel, public std::enable_shared_from_this<rename_form> {
public:
    enum element : int { rename_button = 1, cancel_button = 2, name_input = 3 };

    struct texts {
        const char* explanation;
        const char* placeholder;
        const char* title;
    };

    void action(int id) override;
    std::vector<Field> fields() override;
    void on_load(const std::shared_ptr<FormView>& form_view, const std::shared_ptr<GenericForm>& form) override;

protected:
    // Called back on the GUI thread with the refusal text, "" on success.
    using answer = std::function<void(std::string refusal)>;

    rename_form(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                std::string current_name, const texts& texts);
    // Asks the model for the rename; `done` runs on the model thread.
    virtual void send(const std::string& name, answer done) = 0;

    std::shared_ptr<UiCallback> ui_callback_;
    ScreenType screen_type_;
    services* services_;

private:
    void on_refusal(const std::string& refusal);

    std::string current_name_;
    const texts& texts_;
    std::shared_ptr<GenericForm> generic_form_;
};

class rename_file_subviewmodel : public rename_form {
public:
    rename_file_subviewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                             int file_id, std::string file_name);
    // The message-line text for the model's answer; "" for ok.
    static std::string refusal_text(file_rename_result result);

private:
    void send(const std::string& name, answer done) override;

    int file_id_;
};

class rename_folder_viewmodel : public rename_form {
public:
    rename_folder_viewmodel(std::shared_ptr<UiCallback> ui_callback, ScreenType screen_type, services* services,
                            int folder_id, std::string folder_name);
    static std::string refusal_text(folder_rename_result result);

private:
    void send(const std::string& name, answer done) override;

    int folder_id_;
};

}  // namespace qv
