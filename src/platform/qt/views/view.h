// The desktop's View: the one object through which the viewmodels change what
// the main window shows. It lays out the window's central widget, owns the
// stack of screens (full-window forms and at most one file explorer) and the
// tool bar the explorer fills, switches between the sign-in forms and the
// explorer, and offers the clipboard, web pages and the settings store. The
// in-app store hooks, the sign-up screen and invitations do nothing here.
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os_io.h"
#include "platform/qt/forms/screen.h"
#include "platform/qt/views/file_explorer.h"
#include "ui/view.h"

class QMainWindow;
class QToolBar;
class QVBoxLayout;

namespace qv {

// The settings store: Qt's native store for the current user, organisation
// "tolvex", application "zelvo".
constexpr const char* settings_organisation = "tolvex";
constexpr const char* settings_application = "zelvo";

// The main window's width while the explorer shows: 1200 on a desktop area
// wider than that, else 500.
int explorer_width(int available_width);
// The main window's size; on a screen with less room, what the screen's
// available area holds.
constexpr int window_width = 500;
constexpr int window_height = 700;

class view : public View, public screen_stack {
public:
    // explorer_hooks reach every explorer this view makes (tests answer its dialogs).
    view(QMainWindow& window, const std::shared_ptr<Diagnostic>& diagnostic, file_explorer::hooks explorer_hooks = {});
    ~view() override;

    void show_explorer(std::shared_ptr<FormViewmodel> folder_form, std::shared_ptr<FolderViewmodel> folder,
                       std::shared_ptr<FormViewmodel> profile, std::shared_ptr<FormViewmodel> plan,
                       std::shared_ptr<FormViewmodel> settings) override;
    void show_signup(std::shared_ptr<FormViewmodel>) override {}
    void send_invite() override {}
    void push_form(std::shared_ptr<FormViewmodel> form) override;
    void replace_form(std::shared_ptr<FormViewmodel> form) override;
    void copy_to_clipboard(std::string text) override;
    void open_url(std::string url) override;
    void register_store_vm(std::shared_ptr<StoreViewmodel>) override {}
    bool can_make_payments() override { return false; }
    void fetch_products(std::vector<std::string>) override {}
    void subscription_purchase(std::string, std::string) override {}
    void subscription_restore(std::string) override {}
    void subscription_cancel(std::string) override {}
    std::string subscription_receipt(std::string) override { return {}; }
    void subscription_manage() override {}
    void leave_explorer() override;
    void set_setting(std::string key, std::string value) override;
    std::string get_setting(std::string key) override;

    // screen_stack
    void push(std::shared_ptr<screen> entry) override { screens_.push_back(std::move(entry)); }
    void pop() override {
        if (!screens_.empty()) screens_.pop_back();
    }
    std::shared_ptr<screen> top() const override { return screens_.empty() ? nullptr : screens_.back(); }
    std::size_t size() const override { return screens_.size(); }

    QToolBar* tool_bar() const { return tool_bar_; }
    QVBoxLayout* screen_layout() const { return screen_layout_; }

private:
    void push_and_render(std::shared_ptr<FormViewmodel> form);

    QMainWindow* window_;
    std::shared_ptr<Diagnostic> diagnostic_;
    file_explorer::hooks explorer_hooks_;
    QVBoxLayout* outer_layout_;
    QVBoxLayout* screen_layout_;
    std::vector<std::shared_ptr<screen>> screens_;
    QToolBar* tool_bar_;
};

}  // namespace qv
