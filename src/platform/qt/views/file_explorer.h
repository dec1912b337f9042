// The main screen after sign-in: the storage as a two-column tree (name and
// detail), the file actions in the main window's tool bar, menu bar and the
// tree's context menu, and the My Profile and My Settings dialogs.
//
// Every gesture becomes a call on the viewmodels of the listed folders. Each
// expanded folder node is kept current by one folder_view, registered here
// by folder id; the explorer is the owner of the root folder's node, and it
// is the FormView and GenericForm of every folder viewmodel, so the forms
// they open (create folder, rename) come up as modal dialogs.
//
// Made by the view shell's show_explorer and owned by a shared pointer before
// render; every signal handler holds it weakly. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QPointer>

#include "platform/os_io.h"
#include "platform/qt/forms/screen.h"
#include "platform/qt/views/action_rule.h"
#include "platform/qt/views/directory_treeview.h"
#include "platform/qt/views/explorer_model.h"
#include "platform/qt/views/file_chooser.h"
#include "platform/qt/views/file_desc.h"
#include "platform/qt/views/folder_view.h"
#include "platform/qt/views/folder_view_owner.h"
#include "ui/folder_interfaces.h"
#include "ui/form.h"

class QAction;
class QHBoxLayout;
class QItemSelection;
class QLayout;
class QMenu;
class QMenuBar;
class QToolBar;
class QVBoxLayout;
class QWidget;

namespace qv {

// How the explorer opens a form in a modal dialog: (form, the viewmodel told
// when the dialog is dismissed). Tests record instead.
using dialog_opener = std::function<void(std::shared_ptr<FormViewmodel>, std::shared_ptr<FormViewmodel>)>;

class file_explorer : public screen,
                      public GenericForm,
                      public FormView,
                      public folder_view_owner,
                      public folder_view_root,
                      public std::enable_shared_from_this<file_explorer> {
public:
    struct hooks {
        std::shared_ptr<file_chooser> chooser;  // the desktop's file dialogs when null
        dialog_opener open_dialog;              // a modal forms dialog when empty
    };

    file_explorer(screen_stack* screens, QLayout* parent_layout, std::shared_ptr<FormViewmodel> form_viewmodel,
                  std::shared_ptr<FolderViewmodel> folder_viewmodel, std::shared_ptr<FormViewmodel> profile_viewmodel,
                  std::shared_ptr<FormViewmodel> plan_viewmodel, std::shared_ptr<FormViewmodel> settings_viewmodel,
                  QToolBar* tool_bar, QMenuBar* menu_bar, std::shared_ptr<Diagnostic> diagnostic, hooks with = {});
    ~file_explorer() override;

    // screen
    void render() override;
    void clear() override;
    // screen and GenericForm: clear, then release the viewmodels.
    void close() override;

    // GenericForm, as the folder viewmodels see the explorer.
    std::string get_value(int) override { return {}; }
    void set_value(int, std::string) override {}
    void set_options(int, std::string) override {}
    bool set_enabled(int, bool) override { return false; }
    void set_error(int, std::string) override {}
    bool validate() override { return true; }
    // A failure the folder viewmodels tell (a save that could not write some
    // files) is shown in a line below the tree until the next one.
    void show_message(std::string message) override;

    // FormView: the forms of folder viewmodels open as modal dialogs.
    void replace_form(std::shared_ptr<FormViewmodel>) override {}
    void open_form(std::shared_ptr<FormViewmodel> form) override;
    void set_title(std::string) override {}

    // folder_view_owner: folder 0 is the "root" row; other folders are its direct children.
    QModelIndex find_node_for_folder(int folder_id) override;

    // The folder that Upload files, Upload a folder and Create folder act on:
    // with exactly one folder row selected that folder, with nothing selected
    // the root, otherwise none.
    std::shared_ptr<folder_view> current_folder_view();

    // What tests and the view shell look at.
    explorer_model& item_model() { return item_model_; }
    directory_treeview* tree() const { return tree_; }
    QWidget* container() const { return container_; }
    const std::unordered_map<int, std::shared_ptr<folder_view>>& folder_views() const { return folder_views_; }
    enum class act {
        upload_files,
        upload_folder,
        create_folder,
        rename,
        open,
        download,
        del,
        download_selected,
        delete_selected,
        save,
        count_
    };
    QAction* action(act which) const { return actions_[static_cast<int>(which)]; }
    QMenu* context_menu() const { return context_menu_; }
    QMenu* file_menu() const { return file_menu_; }
    QMenu* tools_menu() const { return tools_menu_; }
    QAction* profile_action() const { return profile_action_; }
    QAction* settings_action() const { return settings_action_; }

    // The handlers of the actions, as the menus call them.
    void upload_files();
    void upload_folder();
    void create_folder();
    void rename();
    void open_current();
    void download_selected();
    void delete_selected();
    void save_selected();
    void open_profile();
    void open_settings();
    void open_item(const QModelIndex& index);

private:
    void deferred_setup();
    void create_actions();
    void create_menus();
    void create_tree();
    void apply_action_rule();
    // Fits both columns to their contents on the next turn of the event loop (once for many changes).
    void fit_columns_later();
    void on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected);
    void on_expanded(const QModelIndex& index);
    std::shared_ptr<folder_view> registered(int folder_id) const;
    // The folder view of a folder row, made and registered when needed.
    std::shared_ptr<folder_view> folder_view_for_item(const QModelIndex& item, file_desc cookie);
    void act_on_selected_nodes(int action_id);
    // The parent of the file dialogs: a widget that outlives the explorer's session.
    QWidget* dialog_parent() const;
    // Whether `view` is still the explorer's view of its folder, with its
    // viewmodel: checked again after a modal dialog returns.
    bool still_shows(const folder_view& view) const;
    void show_dialog(std::shared_ptr<FormViewmodel> form);
    template <typename Handler>
    QAction* make_action(act which, const char* text, const char* icon, int palette, Handler handler);

    screen_stack* screens_;
    QLayout* parent_layout_;
    std::shared_ptr<FormViewmodel> form_viewmodel_;
    std::shared_ptr<FolderViewmodel> folder_viewmodel_;
    std::shared_ptr<FormViewmodel> profile_viewmodel_;
    std::shared_ptr<FormViewmodel> settings_viewmodel_;
    QToolBar* tool_bar_;
    QMenuBar* menu_bar_;
    std::shared_ptr<Diagnostic> diagnostic_;
    hooks hooks_;
    std::unordered_map<int, std::shared_ptr<folder_view>> folder_views_;
    std::shared_ptr<const row_icon_set> icons_;
    QWidget* container_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    directory_treeview* tree_ = nullptr;
    explorer_model item_model_;
    QHBoxLayout* tree_layout_ = nullptr;
    QLabel* notice_ = nullptr;  // the last message told, below the tree; hidden until one is
    QAction* actions_[static_cast<int>(act::count_)] = {};
    QMenu* context_menu_ = nullptr;
    QMenu* file_menu_ = nullptr;
    QMenu* tools_menu_ = nullptr;
    QAction* profile_action_ = nullptr;
    QAction* settings_action_ = nullptr;
    bool rendered_ = false;
    bool fit_pending_ = false;
    std::vector<QPointer<QDialog>> dialogs_;  // opened by the default opener, closed with the explorer
};

}  // namespace qv
