// The file explorer over recording folder viewmodels: actions and their
// enable rule, menus, selection mirrored into the viewmodels, uploads,
// downloads, open, save, rename, create folder and the dialogs.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include "platform/qt/views/view.h"
#include "qt_test_support.h"
#include "views_test_support.h"
#include "support/recording_viewmodel.h"
#include "support/recording_viewmodels.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// Answers the explorer's file dialogs from a script.
class scripted_chooser : public file_chooser {
public:
    // The lists are returned as they stand and stay until a test changes them, so repeated calls
    // get the same answer. An empty list plays the cancelled dialog.
    QStringList files, upload_folder, save_folder;
    int asked = 0;
    // The comma operator counts the question before the answer is returned, so a cancelled dialog
    // counts too. The three methods share the one counter.
    QStringList choose_files(QWidget*) override { return ++asked, files; }
    QStringList choose_upload_folder(QWidget*) override { return ++asked, upload_folder; }
    QStringList choose_save_folder(QWidget*) override { return ++asked, save_folder; }
};

folder_row folder(int id, const char* name) {
    folder_row row;
    row.id = id;
    row.name = name;
    return row;
}

// The row keeps its state as a plain int, so the enum is cast here once. Tests that leave the
// state out get a remote file, which opening downloads instead of previewing.
file_row file(int id, const char* name, FileState state = FileState::remote) {
    file_row row;
    row.id = id;
    row.name = name;
    row.state = static_cast<int>(state);
    return row;
}

// A separator is written as "-", so that a comparison with the expected list also notices a
// separator that moved or went missing.
QStringList texts_of(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

class explorer_test : public ::testing::Test, protected with_gui_app {
protected:
    // Shows the explorer over two folders and two files. The rows are set before the explorer is
    // shown, because tests read the tree as soon as this returns.
    void SetUp() override {
        test_app();
        root_vm->folders = {folder(4, "Album"), folder(9, "Tax")};
        root_vm->files = {file(11, "a.txt"), file(12, "b.jpg", FileState::downloaded)};
        // Child viewmodels are made on demand, so their files are supplied at that moment. Only
        // folder 4 gets files; a child made for folder 9 would list nothing.
        root_vm->prepare_child = [](recording_folder_viewmodel& child) {
            if (child.folder_id() == 4) child.files = {file(20, "in-album.jpg"), file(21, "two.jpg")};
        };
        file_explorer::hooks hooks;
        hooks.chooser = chooser;
        // Records the form with its parent instead of showing a dialog, so a test can compare both
        // and never has to close a window.
        hooks.open_dialog = [this](std::shared_ptr<FormViewmodel> form, std::shared_ptr<FormViewmodel> parent) {
            dialogs.push_back({form, parent});
        };
        shell = std::make_unique<view>(window, nullptr, hooks);
        // The same viewmodel fills the first two arguments, so whatever the explorer sends through
        // either of them lands in one recording.
        shell->show_explorer(root_vm, root_vm, profile, plan, settings);
        explorer = std::dynamic_pointer_cast<file_explorer>(shell->top());
        ASSERT_TRUE(explorer);
        // Loading goes through the event loop. Without this wait a test could read the tree before
        // the root viewmodel has been given its view.
        ASSERT_TRUE(pump_gui_until([&] { return root_vm->view != nullptr; }));
    }
    // The root viewmodel's form_view is the explorer itself, so dropping only the test's pointer
    // and the shell could leave the explorer alive. Resetting the three pointers the viewmodel
    // holds ends that tie. It runs after the shell is gone, and it also holds when a test has
    // already reset the explorer.
    void TearDown() override {
        explorer.reset();
        shell.reset();
        root_vm->view.reset();
        root_vm->form_view.reset();
        root_vm->form.reset();
    }

    QAbstractItemModel& model() { return explorer->item_model(); }
    QModelIndex root_row() { return model().index(0, 0); }
    // Looks below the root row unless a valid parent is given. A missing row is reported as a
    // failure, but the test goes on with an invalid index, so later failures may only follow from
    // this one.
    QModelIndex row(const QString& name, QModelIndex under = {}) {
        QModelIndex found = row_named(under.isValid() ? under : root_row(), name);
        if (!found.isValid()) ADD_FAILURE() << "no row " << name.toStdString();
        return found;
    }
    QItemSelectionModel& selection() { return *explorer->tree()->selectionModel(); }
    // Replaces the selection: it clears first, then adds the rows one at a time over all columns.
    // The viewmodels therefore hear of the clearing and of each row in turn, and the last recorded
    // call belongs to the last row given.
    void select(std::initializer_list<QModelIndex> rows) {
        selection().clearSelection();
        for (const QModelIndex& r : rows) selection().select(r, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Expanding makes the viewmodel for folder 4 and its rows at once, so callers can use
    // children[4] and look up rows below the returned index without pumping events. The index is
    // not persistent and must not be kept across row changes.
    QModelIndex expand_album() {
        QModelIndex album = row("Album");
        explorer->tree()->expand(album);
        return album;
    }
    bool enabled(file_explorer::act which) { return explorer->action(which)->isEnabled(); }
    // Joins the names of the enabled actions with blanks. The name at position i stands for the
    // action with value i, so the array must follow the order of the act enum and have an entry
    // for every value below count_.
    std::string enabled_set() {
        static const char* names[] = {"upload_files", "upload_folder", "create_folder", "rename", "open",
                                      "download", "delete", "download_selected", "delete_selected", "save"};
        std::string out;
        for (int i = 0; i < static_cast<int>(file_explorer::act::count_); ++i)
            if (explorer->action(static_cast<file_explorer::act>(i))->isEnabled()) out += std::string(out.empty() ? "" : " ") + names[i];
        return out;
    }

    // Declared first and so destroyed last, after the shell that was built on it.
    QMainWindow window;
    std::shared_ptr<scripted_chooser> chooser = std::make_shared<scripted_chooser>();
    struct opened {
        std::shared_ptr<FormViewmodel> form, parent;
    };
    std::vector<opened> dialogs;
    // Folder id 0 is the root; it is the id that save passes on when the root row itself is
    // selected.
    std::shared_ptr<recording_folder_viewmodel> root_vm = std::make_shared<recording_folder_viewmodel>(0);
    std::shared_ptr<recording_viewmodel> profile = std::make_shared<recording_viewmodel>();
    std::shared_ptr<recording_viewmodel> plan = std::make_shared<recording_viewmodel>();
    std::shared_ptr<recording_viewmodel> settings = std::make_shared<recording_viewmodel>();
    std::unique_ptr<view> shell;
    std::shared_ptr<file_explorer> explorer;
};

// Set beside the enabled sets further down, the first flag covers the uploads and creating a
// folder, the second rename, the third open, and the last download, delete and save. One folder
// gives true, true, false, true: everything but open.
TEST(action_rule, enables_by_the_selected_counts) {
    struct row_case {
        int files, folders;
        action_states expected;
    } cases[] = {
        {0, 0, {true, false, false, false}},  {1, 0, {false, true, true, true}},  {0, 1, {true, true, false, true}},
        {2, 0, {false, false, false, true}},  {1, 1, {false, false, false, true}}, {0, 2, {false, false, false, true}},
        {40, 7, {false, false, false, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(action_rule(c.files, c.folders), c.expected) << c.files << "+" << c.folders;
}

TEST_F(explorer_test, shows_the_root_rows_with_only_uploads_and_create_folder_enabled) {
    EXPECT_EQ(root_row().data().toString(), "root");
    // A folder's cookie has the folder id in the upper 32 bits and all ones in the lower 32. For
    // the root, id 0, that leaves 0xffffffff.
    EXPECT_EQ(cookie_of(root_row())->value(), 0xffffffffull);
    EXPECT_EQ(cookie_of(model().index(0, 1))->value(), 0xffffffffull);
    ASSERT_EQ(model().rowCount(root_row()), 4);  // "Please wait..." gave way to the listing
    EXPECT_EQ(root_vm->calls.front(), "on_load");
    EXPECT_EQ(root_vm->form_view, explorer);
    EXPECT_EQ(enabled_set(), "upload_files upload_folder create_folder");
    EXPECT_EQ(explorer->tree()->objectName(), "view");
    EXPECT_EQ(explorer->tree()->dragDropMode(), QAbstractItemView::DropOnly);
    EXPECT_EQ(explorer->tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

// Open stands only in the context menu, and the two uploads change places between the tool bar and
// the File menu. The texts are compared with their "&" marks, so moving a keyboard shortcut fails
// here as well.
TEST_F(explorer_test, tool_bar_and_menus_list_the_actions_in_their_orders) {
    EXPECT_EQ(texts_of(shell->tool_bar()->actions()),
              (QStringList{"Upload f&iles to a Zelvo folder", "Upload a f&older to a Zelvo folder", "&Create new folder",
                           "&Rename file or folder", "&Download selected files from Zelvo",
                           "Dele&te selected files from Zelvo", "&Save selected files already downloaded to disk"}));
    EXPECT_EQ(texts_of(explorer->file_menu()->actions()),
              (QStringList{"Upload a f&older to a Zelvo folder", "Upload f&iles to a Zelvo folder", "&Create new folder",
                           "&Rename file or folder", "-", "&Download selected files from Zelvo",
                           "Dele&te selected files from Zelvo", "&Save selected files already downloaded to disk"}));
    EXPECT_EQ(texts_of(explorer->context_menu()->actions()), (QStringList{"&Open", "&Download", "-", "Dele&te"}));
    EXPECT_EQ(texts_of(explorer->tools_menu()->actions()), (QStringList{"My &Profile", "My &Settings"}));
    EXPECT_EQ(texts_of(window.menuBar()->actions()), (QStringList{"&File", "&Tools"}));
    for (QAction* a : shell->tool_bar()->actions()) EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
}

TEST_F(explorer_test, the_selection_reaches_the_viewmodels_and_the_enable_rule) {
    select({row("a.txt")});
    EXPECT_EQ(root_vm->calls.back(), "set_selected true  11");
    EXPECT_EQ(enabled_set(), "rename open download delete download_selected delete_selected save");

    select({row("Album")});
    // select() clears before it selects, so a.txt must have left the viewmodel by the time Album
    // arrives.
    EXPECT_EQ(root_vm->selected_files.size(), 0u);
    EXPECT_EQ(root_vm->selected_folders, std::set<int>{4});
    EXPECT_EQ(enabled_set(), "upload_files upload_folder create_folder rename download delete download_selected "
                             "delete_selected save");

    QModelIndex album = expand_album();
    // The two rows belong to different viewmodels: Album is selected in the root's, the file in
    // Album's own. The enable rule needs the counts of both together, 1 file and 1 folder, which
    // leaves only download, delete and save.
    select({album, row("in-album.jpg", album)});
    EXPECT_EQ(root_vm->children[4]->selected_files, std::set<int>{20});
    EXPECT_EQ(enabled_set(), "download delete download_selected delete_selected save");

    selection().clearSelection();
    EXPECT_TRUE(root_vm->selected_folders.empty());
    EXPECT_TRUE(root_vm->children[4]->selected_files.empty());
    EXPECT_EQ(enabled_set(), "upload_files upload_folder create_folder");
}

TEST_F(explorer_test, uploads_go_to_the_one_selected_folder_or_else_the_root) {
    // With nothing selected the root gets the upload. The names are the last parts of the paths,
    // in the same order as the full paths, even when the files come from different directories.
    chooser->files = QStringList{"/home/ann/x.jpg", "/home/ann/notes/y.txt"};
    explorer->upload_files();
    ASSERT_EQ(root_vm->file_uploads.size(), 1u);
    EXPECT_EQ(root_vm->file_uploads[0].names, (std::vector<std::string>{"x.jpg", "y.txt"}));
    EXPECT_EQ(root_vm->file_uploads[0].paths, (std::vector<std::string>{"/home/ann/x.jpg", "/home/ann/notes/y.txt"}));
    EXPECT_EQ(root_vm->file_uploads[0].thumbnails, 0u);

    // The row holding the keyboard focus is not a choice of folder.
    explorer->tree()->selectionModel()->setCurrentIndex(row("Tax"), QItemSelectionModel::NoUpdate);
    explorer->upload_files();
    EXPECT_EQ(root_vm->file_uploads.size(), 2u);
    // No viewmodel was made for Tax, which shows that the focused row was not even considered as
    // the target.
    EXPECT_FALSE(root_vm->children.count(9));

    select({row("Album")});
    explorer->tree()->selectionModel()->setCurrentIndex(row("Tax"), QItemSelectionModel::NoUpdate);
    explorer->upload_files();
    ASSERT_TRUE(root_vm->children.count(4));  // the folder's view was made for the upload
    EXPECT_EQ(root_vm->children[4]->file_uploads.size(), 1u);
    explorer->create_folder();
    // Creating a folder arrives as action 8, and at the selected folder's viewmodel, not at the
    // root's.
    EXPECT_EQ(root_vm->children[4]->actions, std::vector<int>{8});
    EXPECT_EQ(root_vm->file_uploads.size(), 2u);

    // A file or several rows selected: no folder to act on.
    select({row("a.txt")});
    // The methods are called directly, past the disabled actions, so they must themselves refuse a
    // selection that names no single folder.
    explorer->upload_files();
    select({row("Album"), row("Tax")});
    explorer->create_folder();
    EXPECT_EQ(root_vm->file_uploads.size(), 2u);
    EXPECT_TRUE(root_vm->actions.empty());

    chooser->files.clear();  // cancelled
    // With the selection cleared the root would be the target, so only the empty answer can be
    // what stops this upload.
    selection().clearSelection();
    explorer->upload_files();
    EXPECT_EQ(root_vm->file_uploads.size(), 2u);
}

TEST_F(explorer_test, upload_a_folder_sends_the_folder_lists_of_the_chosen_folder) {
    temp_dir dir;
    QDir().mkpath(QString::fromStdString(dir.file("Photos/2019")));
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    QFile(QString::fromStdString(dir.file("Photos/2019/x.jpg"))).open(QIODevice::WriteOnly);
    chooser->upload_folder = QStringList{QString::fromStdString(dir.file("Photos"))};
    explorer->upload_folder();
    ASSERT_EQ(root_vm->uploads.size(), 1u);
    // The base is the parent of the chosen folder, which is why the relative paths begin with
    // "Photos". It is compared in canonical form, since the temporary directory may be reached
    // through a symbolic link.
    EXPECT_EQ(root_vm->uploads[0].base, QDir(QString::fromStdString(dir.path())).canonicalPath().toStdString());
    EXPECT_EQ(root_vm->uploads[0].files, (std::vector<std::string>{"Photos/2019/x.jpg"}));
    EXPECT_EQ(root_vm->uploads[0].folders, (std::vector<std::string>{"Photos", "Photos/2019"}));

    // An answer with two folders starts no upload, so the count stays at 1.
    chooser->upload_folder = QStringList{QString::fromStdString(dir.file("Photos")), QString::fromStdString(dir.file("Photos/2019"))};
    explorer->upload_folder();
    EXPECT_EQ(root_vm->uploads.size(), 1u);
}

TEST_F(explorer_test, download_and_delete_act_once_per_listing_folder) {
    QModelIndex album = expand_album();
    // The file lies inside the folder that is selected too. Download is sent once, to the root for
    // Album, and Album's own viewmodel gets nothing, as the folder already covers the file.
    select({album, row("in-album.jpg", album)});
    explorer->download_selected();
    EXPECT_EQ(root_vm->actions, std::vector<int>{5});  // the folder's parent handles the folder
    EXPECT_TRUE(root_vm->children[4]->actions.empty());
    EXPECT_TRUE(selection().selectedRows().isEmpty());

    // Three files in two listings give two calls: one to the root for a.txt and one to Album for
    // both of its files together.
    select({row("a.txt"), row("in-album.jpg", album), row("two.jpg", album)});
    explorer->delete_selected();
    EXPECT_EQ(root_vm->actions, (std::vector<int>{5, 6}));
    EXPECT_EQ(root_vm->children[4]->actions, std::vector<int>{6});
}

TEST_F(explorer_test, opening_previews_a_downloaded_file_or_downloads_it) {
    explorer->open_item(row("b.jpg"));
    // The preview index counts files only. The tree shows Album, Tax, a.txt and b.jpg as rows 0 to
    // 3, so b.jpg is file 3 - 2 = 1.
    EXPECT_EQ(root_vm->previews, std::vector<int>{1});
    select({row("a.txt")});
    explorer->open_item(model().index(row("a.txt").row(), 1, root_row()));  // either column
    EXPECT_EQ(root_vm->actions, std::vector<int>{5});
    EXPECT_TRUE(selection().selectedRows().isEmpty());

    explorer->open_item(row("Album"));  // folders open by expanding
    EXPECT_EQ(root_vm->previews.size(), 1u);
    EXPECT_EQ(root_vm->actions.size(), 1u);

    select({row("b.jpg")});
    explorer->action(file_explorer::act::open)->trigger();
    EXPECT_EQ(root_vm->previews, (std::vector<int>{1, 1}));
}

TEST_F(explorer_test, save_passes_the_selected_ids_to_the_root_viewmodel) {
    // Only the first entry is used as the destination.
    chooser->save_folder = QStringList{"/home/ann/Saved", "/ignored"};
    select({row("Album"), row("Tax")});
    explorer->save_selected();
    ASSERT_EQ(root_vm->saves.size(), 1u);
    EXPECT_EQ(root_vm->saves[0].destination, "/home/ann/Saved");
    EXPECT_EQ(root_vm->saves[0].folder_ids, (std::vector<int>{4, 9}));
    EXPECT_TRUE(root_vm->saves[0].file_ids.empty());

    // The root row is passed as folder id 0, and the file selected beside it is still passed in
    // its own list.
    select({root_row(), row("a.txt")});
    explorer->save_selected();
    ASSERT_EQ(root_vm->saves.size(), 2u);
    EXPECT_EQ(root_vm->saves[1].folder_ids, std::vector<int>{0});
    EXPECT_EQ(root_vm->saves[1].file_ids, std::vector<int>{11});

    chooser->save_folder.clear();
    explorer->save_selected();
    selection().clearSelection();
    const int asked = chooser->asked;
    explorer->save_selected();  // nothing selected: no question
    EXPECT_EQ(chooser->asked, asked);
    EXPECT_EQ(root_vm->saves.size(), 2u);
}

TEST_F(explorer_test, a_message_a_viewmodel_tells_shows_below_the_tree_until_the_next) {
    auto* notice = explorer->container()->findChild<QLabel*>("notice");
    ASSERT_NE(notice, nullptr);
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false
    // whenever the window around it is not shown.
    EXPECT_TRUE(notice->isHidden());
    explorer->show_message("One file of this save could not be written. The log names it.");
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), "One file of this save could not be written. The log names it.");
    explorer->show_message("2 files of this save could not be written. The log names them.");
    EXPECT_EQ(notice->text(), "2 files of this save could not be written. The log names them.");
}

TEST_F(explorer_test, rename_goes_to_the_folder_that_lists_the_selected_row) {
    QModelIndex album = expand_album();
    select({row("in-album.jpg", album)});
    explorer->rename();
    EXPECT_EQ(root_vm->children[4]->actions, std::vector<int>{7});
    select({album});
    explorer->rename();
    EXPECT_EQ(root_vm->actions, std::vector<int>{7});
}

TEST_F(explorer_test, forms_and_the_profile_and_settings_open_as_dialogs_under_the_root_form) {
    auto form = std::make_shared<recording_viewmodel>();
    root_vm->form_view->open_form(form);
    window.menuBar()->actions();
    explorer->profile_action()->trigger();
    explorer->settings_action()->trigger();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].form, form);
    EXPECT_EQ(dialogs[1].form, profile);
    EXPECT_EQ(dialogs[2].form, settings);
    for (const auto& d : dialogs) EXPECT_EQ(d.parent, root_vm);
    // The explorer as the folder viewmodels' form: nothing to read or enable.
    EXPECT_EQ(root_vm->form->get_value(3), "");
    EXPECT_FALSE(root_vm->form->set_enabled(3, true));
    EXPECT_TRUE(root_vm->form->validate());
}

TEST_F(explorer_test, the_sign_in_form_replacing_the_explorer_clears_its_window_parts) {
    std::weak_ptr<file_explorer> weak = explorer;
    QModelIndex album = expand_album();
    (void)album;
    std::weak_ptr<recording_folder_viewmodel> child = root_vm->children[4];
    // Gives up the test's own reference, so that what remains of the explorer is held by others.
    explorer.reset();
    shell->leave_explorer();
    shell->replace_form(std::make_shared<recording_viewmodel>());
    // 500 x 700, as far as the offscreen screen of 800 x 600 has room.
    EXPECT_EQ(window.size(), QSize(500, 600));
    EXPECT_TRUE(shell->tool_bar()->actions().isEmpty());
    EXPECT_TRUE(window.menuBar()->actions().isEmpty());
    // The root viewmodel may still hold the explorer as its form, so being alive is allowed, but
    // then its folder views must be gone.
    EXPECT_TRUE(weak.expired() || weak.lock()->folder_views().empty());
    root_vm->children.clear();
    EXPECT_TRUE(child.expired());  // the folder views let go of their viewmodels
}

}  // namespace
}  // namespace qv::test
