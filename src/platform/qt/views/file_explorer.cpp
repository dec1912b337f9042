/*
 * Builds the explorer's tool bar actions, menus and tree, and turns what the user does there into
 * calls on the folder and form viewmodels. render() makes the widgets and leaves the root folder's
 * view to the next turn of the event loop; views of deeper folders are made when a row is expanded
 * or acted on. Selection changes go from the tree to the viewmodels, whose counts then decide
 * which actions are enabled. clear() undoes render() and may run while a modal dialog is open, so
 * the uploads and the save check the state again once their dialog returns. Handlers hold the
 * explorer weakly, so a shared pointer must own it before render().
 */
#include "platform/qt/views/file_explorer.h"

#include <algorithm>

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include "directory.h"
#include "platform/qt/forms/dialog.h"
#include "platform/qt/qt_assert.h"
#include "platform/qt/views/tinted_icon.h"
#include "platform/qt/views/tree_selection.h"
#include "platform/qt/views/upload_lists.h"
#include "ui/while_alive.h"

namespace qv {

namespace {

std::string utf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Rows without a cookie, such as placeholders, are left out, so callers may dereference cookie_of
// on the results without a test. Asking for column 0 gives one index per selected row and not one
// per cell.
QModelIndexList selected_rows(const QTreeView* tree) {
    QModelIndexList rows;
    if (!tree || !tree->selectionModel()) return rows;
    for (const QModelIndex& index : tree->selectionModel()->selectedRows(0))
        if (cookie_of(index)) rows.append(index);
    return rows;
}

}  // namespace

file_explorer::file_explorer(screen_stack* screens, QLayout* parent_layout,
                             std::shared_ptr<FormViewmodel> form_viewmodel,
                             std::shared_ptr<FolderViewmodel> folder_viewmodel,
                             std::shared_ptr<FormViewmodel> profile_viewmodel, std::shared_ptr<FormViewmodel>,
                             std::shared_ptr<FormViewmodel> settings_viewmodel, QToolBar* tool_bar,
                             QMenuBar* menu_bar, std::shared_ptr<Diagnostic> diagnostic, hooks with)
    : screens_(screens),
      parent_layout_(parent_layout),
      form_viewmodel_(std::move(form_viewmodel)),
      folder_viewmodel_(std::move(folder_viewmodel)),
      profile_viewmodel_(std::move(profile_viewmodel)),
      settings_viewmodel_(std::move(settings_viewmodel)),
      tool_bar_(tool_bar),
      menu_bar_(menu_bar),
      diagnostic_(std::move(diagnostic)),
      hooks_(std::move(with)),
      icons_(std::make_shared<row_icon_set>()) {
    // Hooks the caller left empty get the real dialogs; the rest of the class calls them without a
    // test.
    if (!hooks_.chooser) hooks_.chooser = std::make_shared<dialog_file_chooser>();
    if (!hooks_.open_dialog) {
        // The opener is this explorer's own, so it may reach the explorer.
        hooks_.open_dialog = [this](std::shared_ptr<FormViewmodel> form, std::shared_ptr<FormViewmodel> parent) {
            // A dialog deleted since the last call leaves a null entry; these are swept out so
            // that the list does not grow with each dialog opened.
            dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), nullptr), dialogs_.end());
            dialogs_.emplace_back(open_dialog(std::move(form), std::move(parent)));
        };
    }
    (void)screens_;
}

// The weak pointers held by the handlers no longer lock at this point, so signals sent while the
// widgets go do not reach the explorer.
file_explorer::~file_explorer() { clear(); }

template <typename Handler>
QAction* file_explorer::make_action(act which, const char* text, const char* icon, int palette, Handler handler) {
    auto* action = new QAction(QString::fromUtf8(text));
    if (icon) action->setIcon(tinted_icon(QString::fromLatin1(icon), palette));
    // Throws when no shared pointer owns the explorer yet, which is why actions are made in
    // render() and not in the constructor.
    std::weak_ptr<file_explorer> weak = shared_from_this();
    QObject::connect(action, &QAction::triggered, [weak, handler] {
        if (auto self = weak.lock()) ((*self).*handler)();
    });
    // Stays disabled until apply_action_rule runs and finds the folder viewmodels to count from.
    action->setEnabled(false);
    // Tool bars and menus do not take ownership of an action added to them. This array is what
    // clear() deletes the actions through, and what action() lookups in create_menus and
    // apply_action_rule depend on.
    actions_[static_cast<int>(which)] = action;
    return action;
}

// The order of the calls is the order on the tool bar and in the context menu. Download and delete
// exist twice, with a short text for the context menu and a longer one for the tool bar and the
// File menu; both of a pair run the same handler and are enabled together.
void file_explorer::create_actions() {
    tool_bar_->addAction(make_action(act::upload_files, "Upload f&iles to a Zelvo folder", ":/icons/file-upload.svg", 5,
                                     &file_explorer::upload_files));
    tool_bar_->addAction(make_action(act::upload_folder, "Upload a f&older to a Zelvo folder",
                                     ":/icons/folder-upload.svg", 5, &file_explorer::upload_folder));
    tool_bar_->addAction(make_action(act::create_folder, "&Create new folder", ":/icons/ic_create_new_folder_24px.svg",
                                     5, &file_explorer::create_folder));
    tool_bar_->addAction(
        make_action(act::rename, "&Rename file or folder", ":/icons/rename-box.svg", 5, &file_explorer::rename));

    // Made without a parent, so clear() has to delete it.
    context_menu_ = new QMenu;
    context_menu_->addAction(make_action(act::open, "&Open", nullptr, 0, &file_explorer::open_current));
    context_menu_->addAction(make_action(act::download, "&Download", ":/icons/ic_cloud_download_24px.svg", 5,
                                         &file_explorer::download_selected));
    tool_bar_->addAction(make_action(act::download_selected, "&Download selected files from Zelvo",
                                     ":/icons/ic_cloud_download_24px.svg", 5, &file_explorer::download_selected));
    context_menu_->addSeparator();
    context_menu_->addAction(make_action(act::del, "Dele&te", ":/icons/ic_delete_forever_24px.svg", 6,
                                         &file_explorer::delete_selected));
    tool_bar_->addAction(make_action(act::delete_selected, "Dele&te selected files from Zelvo",
                                     ":/icons/ic_delete_forever_24px.svg", 6, &file_explorer::delete_selected));
    tool_bar_->addAction(make_action(act::save, "&Save selected files already downloaded to disk",
                                     ":/icons/ic_save_24px.svg", 5, &file_explorer::save_selected));
}

void file_explorer::create_menus() {
    file_menu_ = menu_bar_->addMenu(QStringLiteral("&File"));
    // The menu lists the folder upload first, the tool bar the file upload.
    for (act which : {act::upload_folder, act::upload_files, act::create_folder, act::rename})
        file_menu_->addAction(action(which));
    file_menu_->addSeparator();
    for (act which : {act::download_selected, act::delete_selected, act::save}) file_menu_->addAction(action(which));

    tools_menu_ = menu_bar_->addMenu(QStringLiteral("&Tools"));
    std::weak_ptr<file_explorer> weak = shared_from_this();
    // Made by the menu and owned by it, unlike the actions of make_action: it goes when clear()
    // deletes the menu, and apply_action_rule does not touch it.
    profile_action_ = tools_menu_->addAction(QStringLiteral("My &Profile"));
    QObject::connect(profile_action_, &QAction::triggered, [weak] {
        if (auto self = weak.lock()) self->open_profile();
    });
    settings_action_ = tools_menu_->addAction(QStringLiteral("My &Settings"));
    QObject::connect(settings_action_, &QAction::triggered, [weak] {
        if (auto self = weak.lock()) self->open_settings();
    });
}

void file_explorer::create_tree() {
    container_ = new QWidget;
    parent_layout_->addWidget(container_);
    layout_ = new QVBoxLayout(container_);
    layout_->setObjectName(QStringLiteral("vboxLayout"));
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);

    tree_ = new directory_treeview(container_);
    std::weak_ptr<file_explorer> weak = shared_from_this();
    tree_->set_sources(&folder_views_,
                       [weak](const QModelIndex& item, file_desc cookie) -> std::shared_ptr<folder_view> {
                           auto self = weak.lock();
                           return self ? self->folder_view_for_item(item, cookie) : nullptr;
                       });
    tree_->header()->setStyleSheet(QStringLiteral("QHeaderView{background-color:white;}"));
    tree_->setDropIndicatorShown(true);
    tree_->setAcceptDrops(true);
    tree_->setDragDropMode(QAbstractItemView::DropOnly);
    tree_->setObjectName(QStringLiteral("view"));
    tree_->setAlternatingRowColors(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree_->setAnimated(false);
    tree_layout_ = new QHBoxLayout;
    tree_layout_->setSpacing(0);
    tree_layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addLayout(tree_layout_);
    tree_layout_->addWidget(tree_);
    notice_ = new QLabel(container_);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setWordWrap(true);
    // Message text is shown letter for letter; the label would otherwise guess whether it is rich
    // text and interpret the markup.
    notice_->setTextFormat(Qt::PlainText);
    notice_->hide();
    layout_->addWidget(notice_);

    // Two columns with empty header labels, the "root" row and its "Please wait..." row.
    item_model_.set_root_shown(true);
    // Setting the model gives the tree a new selection model, so the selection model is fetched
    // and connected after this call. One taken earlier would no longer be the one the tree uses.
    tree_->setModel(&item_model_);
    item_model_.set_selection_model(tree_->selectionModel());
    // The sections fit their contents once per change of the rows (inserted,
    // removed, rebuilt, renamed, a folder expanded or collapsed), not on every
    // progress tick: a header that resizes to its contents measures a
    // thousand rows for each changed detail text.
    QObject::connect(&item_model_, &explorer_model::rows_changed, tree_, [weak] {
        if (auto self = weak.lock()) self->fit_columns_later();
    });
    // Collapsing changes no rows in the model, so rows_changed does not cover it.
    QObject::connect(tree_, &QTreeView::collapsed, tree_, [weak] {
        if (auto self = weak.lock()) self->fit_columns_later();
    });
    // Runs before `expanded` is connected, so this first expansion of the root row does not reach
    // on_expanded; folder 0 gets its view from deferred_setup.
    tree_->expandAll();

    QObject::connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [weak](const QItemSelection& selected, const QItemSelection& deselected) {
                         if (auto self = weak.lock()) self->on_selection_changed(selected, deselected);
                     });
    QObject::connect(tree_, &QTreeView::doubleClicked, [weak](const QModelIndex& index) {
        if (auto self = weak.lock()) self->open_item(index);
    });
    QObject::connect(tree_, &QTreeView::expanded, [weak](const QModelIndex& index) {
        if (auto self = weak.lock()) self->on_expanded(index);
    });
    // Lets the tree take one row's height for all rows instead of measuring each, which counts in
    // folders with very many rows.
    tree_->setUniformRowHeights(true);
}

// Two turns of the event loop: the tree lays out its rows in the first (a
// folder of a million rows takes most of a turn for that alone), and the
// sections are measured against that layout in the second, so that neither
// turn holds the other's work.
void file_explorer::fit_columns_later() {
    // The flag stays up until the second turn, so a burst of changes costs one fit. A change that
    // comes between the two turns is still covered, as the measuring happens after it.
    if (fit_pending_) return;
    fit_pending_ = true;
    std::weak_ptr<file_explorer> weak = shared_from_this();
    QTimer::singleShot(0, while_alive(weak, [weak](const std::shared_ptr<file_explorer>& self) {
        // clear() may have run between the turns and left no tree.
        if (self->tree_) self->tree_->lay_out_pending_rows();
        QTimer::singleShot(0, while_alive(weak, [](const std::shared_ptr<file_explorer>& self) {
            // Lowered before the test for the tree: if it stayed up after a clear(), no later fit
            // would start, even after a new render().
            self->fit_pending_ = false;
            if (!self->tree_) return;
            self->tree_->resizeColumnToContents(0);
            self->tree_->resizeColumnToContents(1);
        }));
    }));
}

void file_explorer::render() {
    // Rendering again replaces the earlier widgets instead of adding a second set to the layout
    // and bars.
    clear();
    std::weak_ptr<file_explorer> weak = shared_from_this();  // throws when not owned by a shared pointer
    // The order is needed: create_menus puts the actions made here into the File menu.
    create_actions();
    create_menus();
    create_tree();
    // Set after the widgets exist and lowered before they are deleted, so a method that sees it
    // true may use tree_ and the actions.
    rendered_ = true;
    QTimer::singleShot(0, while_alive(weak, &file_explorer::deferred_setup));
}

void file_explorer::deferred_setup() {
    // The call may come after a clear(), or twice: two render() calls in one turn queue two of
    // these, the first registers folder 0 and the second stops here.
    if (!rendered_ || folder_views_.count(0)) return;
    std::shared_ptr<file_explorer> self = shared_from_this();
    auto root_view = std::make_shared<folder_view>(self, self, 0, folder_viewmodel_, form_viewmodel_, &item_model_,
                                                   icons_);
    // Registered before the viewmodels are told of the view, so that a call back from them already
    // finds folder 0.
    folder_views_[0] = root_view;
    if (form_viewmodel_) form_viewmodel_->on_load(self, self);
    if (folder_viewmodel_) folder_viewmodel_->set_view(root_view);

    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    std::weak_ptr<file_explorer> weak = self;
    QObject::connect(tree_, &QWidget::customContextMenuRequested, [weak](const QPoint& at) {
        auto explorer = weak.lock();
        // The locked pointer keeps the explorer alive while the menu runs its own event loop. A
        // scroll area reports the position relative to its viewport, so the viewport does the
        // mapping; mapping from the tree itself would be off by the header's height.
        if (explorer && explorer->context_menu_) explorer->context_menu_->exec(explorer->tree_->viewport()->mapToGlobal(at));
    });
    // The root view is registered now, so the actions can get their first real state.
    apply_action_rule();
}

void file_explorer::clear() {
    if (rendered_) {
        // Lowered first, so that a signal sent while the widgets are deleted finds methods such as
        // apply_action_rule returning at once.
        rendered_ = false;
        tool_bar_->clear();
        menu_bar_->clear();
        // The nested tree_layout_ goes with this layout. The tree is then deleted ahead of its
        // parent container, which forgets a deleted child and so does not delete it twice; the
        // notice goes with the container.
        delete layout_;
        delete tree_;
        delete container_;
        layout_ = nullptr;
        tree_layout_ = nullptr;
        tree_ = nullptr;
        notice_ = nullptr;
        container_ = nullptr;
        for (QAction*& a : actions_) {
            delete a;
            a = nullptr;
        }
        delete context_menu_;
        delete file_menu_;
        delete tools_menu_;
        context_menu_ = file_menu_ = tools_menu_ = nullptr;
        // These two were deleted along with the Tools menu that owned them, so only the pointers
        // are reset.
        profile_action_ = settings_action_ = nullptr;
        // The model is a member and outlives the tree. Taking the root row away drops its nodes,
        // and the next create_tree starts by showing the row again.
        item_model_.set_root_shown(false);
    }
    // Outside the branch above, so views are let go even when no widgets exist.
    for (auto& entry : folder_views_) entry.second->release();
    folder_views_.clear();
}

void file_explorer::close() {
    // The session's dialogs go with it (a rename still open after a sign-out
    // would act on a store that is no longer the user's).
    for (const QPointer<QDialog>& shown : dialogs_)
        if (shown) shown->close();
    dialogs_.clear();
    clear();
    // Dropped after clear(), which releases the folder views while the explorer still holds its
    // viewmodels. Unlike clear() alone, this leaves the explorer with nothing to show: show_dialog
    // ignores the null forms and save_selected returns early.
    folder_viewmodel_.reset();
    form_viewmodel_.reset();
    profile_viewmodel_.reset();
    settings_viewmodel_.reset();
}

void file_explorer::open_form(std::shared_ptr<FormViewmodel> form) { show_dialog(std::move(form)); }

void file_explorer::show_dialog(std::shared_ptr<FormViewmodel> form) {
    // A null form, such as the profile's after close(), opens nothing.
    if (form) hooks_.open_dialog(std::move(form), form_viewmodel_);
}

QModelIndex file_explorer::find_node_for_folder(int folder_id) {
    if (folder_id == 0) return item_model_.root_index();
    // Folders other than 0 are searched for from the root's view; before that view is registered
    // the answer is an invalid index.
    auto root = registered(0);
    return root ? root->find_node_for_folder(folder_id) : QModelIndex();
}

std::shared_ptr<folder_view> file_explorer::registered(int folder_id) const {
    auto it = folder_views_.find(folder_id);
    return it == folder_views_.end() ? nullptr : it->second;
}

// Makes a new view on each call for a folder other than 0 and replaces the registered one, so
// current_folder_view and on_expanded look for a registered view first. Null comes back for a
// file, for a parent without a view or viewmodel, and for a folder the parent's viewmodel has no
// child for.
std::shared_ptr<folder_view> file_explorer::folder_view_for_item(const QModelIndex& item, file_desc cookie) {
    if (!item.isValid() || cookie.is_file()) return nullptr;
    const int folder = cookie.folder_id();
    auto parent_cookie = cookie_of(item.parent());
    // The root row has no parent and so no parent cookie, which gives 0. Folder 7 directly under
    // it also gets parent 0, from the root row's cookie. The next line tells them apart: 0 equals
    // 0, 7 does not.
    const int parent = parent_cookie ? parent_cookie->folder_id() : 0;
    if (folder == parent) return registered(folder);  // the "root" row stands for folder 0 itself
    auto parent_view = registered(parent);
    if (!parent_view || !parent_view->folder_viewmodel()) return nullptr;
    std::shared_ptr<CombinedViewmodel> child = parent_view->folder_viewmodel()->child_viewmodel(folder);
    if (!child) return nullptr;
    std::shared_ptr<file_explorer> self = shared_from_this();
    auto view = std::make_shared<folder_view>(self, parent_view, folder, child->as_folder_viewmodel(),
                                              child->as_form_viewmodel(), &item_model_, icons_);
    // Stored before on_load and set_view, as for the root view, so that calls back from them find
    // this folder.
    folder_views_[folder] = view;
    view->form_viewmodel()->on_load(self, self);
    view->folder_viewmodel()->set_view(view);
    return view;
}

// The folder that an upload or a new folder goes into: the root when nothing is selected, the
// selected folder when it is the one selected row, and none for a file or for several rows. A
// folder that was not expanded yet gets its view made here.
std::shared_ptr<folder_view> file_explorer::current_folder_view() {
    if (!rendered_) return nullptr;
    const QModelIndexList rows = selected_rows(tree_);
    if (rows.isEmpty()) return registered(0);
    if (rows.size() != 1) return nullptr;
    const file_desc cookie = *cookie_of(rows.front());
    if (cookie.is_file()) return nullptr;
    if (auto view = registered(cookie.folder_id())) return view;
    return folder_view_for_item(rows.front(), cookie);
}

// Counts are summed over the registered views, because a selection can span folders: 2 files in
// one and 1 sub-folder in another give action_rule(2, 1). They come from the viewmodels and not
// from the tree, so set_selected must have run before.
void file_explorer::apply_action_rule() {
    if (!rendered_) return;
    int files = 0, folders = 0;
    for (const auto& entry : folder_views_) {
        const auto& vm = entry.second->folder_viewmodel();
        if (!vm) continue;
        files += vm->selected_file_count();
        folders += vm->selected_folder_count();
    }
    const action_states on = action_rule(files, folders);
    for (act which : {act::upload_files, act::upload_folder, act::create_folder}) action(which)->setEnabled(on.upload);
    action(act::rename)->setEnabled(on.rename);
    action(act::open)->setEnabled(on.open);
    for (act which : {act::download, act::del, act::download_selected, act::delete_selected, act::save})
        action(which)->setEnabled(on.transfer);
}

void file_explorer::on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected) {
    // Newly selected cells are handed over first, deselected ones in the second pass; each
    // folder's viewmodel gets its own group.
    for (bool select : {true, false}) {
        for (auto& group : group_by_folder((select ? selected : deselected).indexes())) {
            auto view = registered(group.first);
            if (!view || !view->folder_viewmodel()) continue;
            view->folder_viewmodel()->set_selected(select, group.second.first, group.second.second);
        }
    }
    // Once, after both passes, when the viewmodels' counts reflect the whole change.
    apply_action_rule();
}

void file_explorer::on_expanded(const QModelIndex& index) {
    auto cookie = cookie_of(index);
    if (!cookie || cookie->is_file()) return;
    // Expanding a folder whose rows are already in the model sends no rows_changed, so the fit is
    // asked for here.
    fit_columns_later();
    if (auto view = registered(cookie->folder_id())) {
        // The folder was opened or acted on before, so its view exists and just fills its rows
        // again.
        view->rebuild_rows();
        return;
    }
    // The cookie is the same in both columns, but only column 0 can have rows below it.
    folder_view_for_item(index.sibling(index.row(), 0), *cookie);
}

void file_explorer::open_item(const QModelIndex& index) {
    if (!rendered_) return;
    auto cookie = cookie_of(index);
    if (!cookie || !cookie->is_file()) return;
    auto view = registered(cookie->folder_id());
    if (!view || !view->folder_viewmodel()) return;
    // Becomes -1 unless the file is listed and fully downloaded, and that decides between the two
    // calls below: a downloaded file at row 4 is previewed as row 4, one in another state is asked
    // for as a download.
    int downloaded_row = view->row_of_file(cookie->file_id());
    if (downloaded_row >= 0 &&
        view->file_at(static_cast<size_t>(downloaded_row)).state != static_cast<int>(FileState::downloaded))
        downloaded_row = -1;
    if (downloaded_row >= 0)
        view->folder_viewmodel()->preview_file(downloaded_row);
    else if (view->form_viewmodel())
        view->form_viewmodel()->action(explorer_form::download);
    // Clearing also runs on_selection_changed, which updates the viewmodels and disables the
    // actions. The tree is tested in case the call above led to a clear().
    if (tree_) tree_->clearSelection();
}

void file_explorer::open_current() {
    // The one selected row (Open is enabled only then), not the row that merely has the focus.
    const QModelIndexList rows = selected_rows(tree_);
    if (rows.size() == 1) open_item(rows.front());
}

QWidget* file_explorer::dialog_parent() const {
    // The main window, never the explorer's own widgets: a sign-out answered
    // inside the file dialog's event loop deletes those, and with them a
    // child dialog that lives on the chooser's stack.
    QWidget* window = container_ ? container_->window() : nullptr;
    // A container that sits in no window is its own window(); the dialog then gets no parent, for
    // the reason above.
    return window == container_ ? nullptr : window;
}

// Asked after a modal dialog returns. The addresses are compared and not just the folder ids,
// because the folder may have been given a new view meanwhile; the caller's shared pointer keeps
// the old view alive, so its address cannot have been reused.
bool file_explorer::still_shows(const folder_view& view) const {
    return rendered_ && registered(view.folder_id()).get() == &view && view.folder_viewmodel();
}

void file_explorer::upload_files() {
    auto view = current_folder_view();
    if (!view || !view->folder_viewmodel()) return;
    const QStringList paths = hooks_.chooser->choose_files(dialog_parent());
    if (paths.isEmpty() || !still_shows(*view)) return;
    std::vector<std::string> names, local_paths;
    for (const QString& path : paths) {
        // The name is taken from the chosen path and the content from the link's target: a link
        // `a` that leads to `b.txt` is uploaded as `a`. Both lists grow by one entry per path, so
        // equal positions belong together.
        names.push_back(utf8(QFileInfo(path).fileName()));
        // A chosen link is taken as the file it leads to now: the upload
        // never opens through a link.
        const QString target = QFileInfo(path).canonicalFilePath();
        // The canonical path is empty when the file does not exist, and the path is then passed on
        // as chosen.
        local_paths.push_back(utf8(target.isEmpty() ? path : target));
    }
    view->folder_viewmodel()->files_upload(std::move(names), std::move(local_paths), {});
}

void file_explorer::upload_folder() {
    auto view = current_folder_view();
    if (!view || !view->folder_viewmodel()) return;
    const QStringList chosen = hooks_.chooser->choose_upload_folder(dialog_parent());
    // Cancelling gives an empty list, so the size test comes before front() is used.
    if (chosen.size() != 1 || !QFileInfo(chosen.front()).isDir() || !still_shows(*view)) return;
    upload_lists lists = make_upload_lists(chosen);
    if (lists.empty()) return;
    view->folder_viewmodel()->upload_all(lists.base, lists.files, lists.folders);
}

void file_explorer::create_folder() {
    auto view = current_folder_view();
    if (view && view->form_viewmodel()) view->form_viewmodel()->action(explorer_form::create_folder);
}

void file_explorer::rename() {
    // The folder that lists the one selected row: for a file its own folder,
    // for a folder its parent's, for the "root" row folder 0.
    const QModelIndexList rows = selected_rows(tree_);
    if (rows.size() != 1) return;
    const file_desc cookie = *cookie_of(rows.front());
    const int folder = cookie.is_file() ? cookie.folder_id() : parent_folder_of(rows.front());
    // A folder without a registered view is left alone; no view is made for a rename.
    auto view = registered(folder);
    if (view && view->form_viewmodel()) view->form_viewmodel()->action(explorer_form::rename);
}

// The action goes once to each folder node that the selection yields, through that folder's own
// form viewmodel.
void file_explorer::act_on_selected_nodes(int action_id) {
    if (!rendered_) return;
    for (int folder : selected_nodes(item_model_, *tree_)) {
        auto view = registered(folder);
        if (view && view->form_viewmodel()) view->form_viewmodel()->action(action_id);
    }
    // Tested again although rendered_ was true at the start, since an action may have led to a
    // clear().
    if (tree_) tree_->clearSelection();
}

void file_explorer::download_selected() { act_on_selected_nodes(explorer_form::download); }

void file_explorer::delete_selected() { act_on_selected_nodes(explorer_form::remove); }

void file_explorer::save_selected() {
    if (!rendered_ || !folder_viewmodel_) return;
    // The ids are read before the dialog opens, because the tree may be gone when it returns.
    // rendered_ being true means tree_ can be dereferenced here.
    id_selection ids = current_selection(item_model_, *tree_);
    if (ids.file_ids.empty() && ids.folder_ids.empty()) return;
    const QStringList chosen = hooks_.chooser->choose_save_folder(dialog_parent());
    // The dialog ran an event loop of its own: a sign-out may have closed the explorer.
    if (chosen.isEmpty() || !rendered_ || !folder_viewmodel_) return;
    // One call on the root's viewmodel covers the whole selection, whichever folders the ids come
    // from.
    folder_viewmodel_->save_all(utf8(chosen.front()), std::move(ids.folder_ids), std::move(ids.file_ids));
}

void file_explorer::show_message(std::string message) {
    if (!rendered_ || !notice_) return;
    notice_->setText(QString::fromStdString(message));
    notice_->show();
}

void file_explorer::open_profile() { show_dialog(profile_viewmodel_); }

void file_explorer::open_settings() { show_dialog(settings_viewmodel_); }

}  // namespace qv
