// Closing the window at the busiest moments ends the program cleanly: exit
// code 0 (and, in the sanitizer build, no report: a result of the model or
// IO thread reaching a released object aborts the process), and the tree
// snapshot that the next start reads is whole and holds the last change.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QImage>
#include <QTest>

#include "client_fixture.h"
#include "directory.h"
#include "gui_driver.h"
#include "model/stored_user.h"
#include "peer_tools.h"
#include "platform/qt/safe_file.h"
#include "platform/qt/views/row_icons.h"
#include "scenario_kit.h"
#include "tree_snapshot.h"

namespace qv::test {
namespace {

// No snapshot, or one that reads back: a snapshot cut half-way is the fault.
void expect_no_broken_snapshot(const QString& data_dir, const std::string& user) {
    const QString path = QDir(data_dir).filePath(QString::fromStdString(snapshot_file_name(user)));
    if (QFileInfo::exists(path)) {
        EXPECT_TRUE(snapshot_reads_back(data_dir, user)) << "the snapshot does not read back";
    }
}

// Some cache file has bytes but fewer than `whole`: a download is under way.
bool partial_download(const QString& data_dir, qint64 whole) {
    QDirIterator files(data_dir + QStringLiteral("/cache"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const qint64 size = files.fileInfo().size();
        if (size > 0 && size < whole) return true;
    }
    return false;
}

// What the row's icon shows, to compare with another row's or an icon's.
QImage icon_image(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
QImage shown_icon(const QModelIndex& row) { return icon_image(row.data(Qt::DecorationRole).value<QIcon>()); }
// The icon of a downloaded file of that name that shows no thumbnail.
QImage downloaded_icon(const std::string& name) {
    return icon_image(row_icon_set()[file_row_icon(static_cast<int>(FileState::downloaded), name)]);
}
QImage downloaded_text_icon() { return downloaded_icon("fresh.txt"); }

// The row of fresh.txt in the folder below the root (invalid when not shown).
QModelIndex fresh_row(const QString& folder) {
    return row_named(QStringLiteral("fresh.txt"), row_named(folder, row_named(QStringLiteral("root"), {})));
}

// Opens the folder below the root and waits until it shows fresh.txt.
bool open_to_fresh(const QString& folder) {
    const QModelIndex root = row_named(QStringLiteral("root"), {});
    if (!wait_for([&] { return row_named(folder, root).isValid(); })) return false;
    open_row(row_named(folder, root));
    return wait_for([&] { return fresh_row(folder).isValid(); });
}

class closing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }
    QTemporaryDir home_;
};

TEST_F(closing, during_start_up_with_the_automatic_sign_in) {
    ZELVO_REQUIRE_STACK(stack);
    const stack_user& alice = stack.users.at(0);
    use_scratch_home(home_.path(), stack);
    const std::string kept = QStringLiteral("closing-%1/kept.txt").arg(QDateTime::currentMSecsSinceEpoch()).toStdString();
    QString data_dir;
    ASSERT_EQ(run_program([&](running_application& running) {
                  data_dir = running.data_dir;
                  server_store store(stack, alice);
                  ASSERT_EQ(store.put(kept, "kept", "text/plain").status, 201);
                  ASSERT_TRUE(sign_in_by_form(alice, true));
                  ASSERT_TRUE(root_listed());
              }),
              0);
    ASSERT_TRUE(snapshot_reads_back(data_dir, alice.email));
    ::setenv("ZELVO_SCENARIO_DATA_DIR", data_dir.toUtf8().constData(), 1);
    EXPECT_TRUE(run_next_start("closing.DISABLED_next_start_closed_at_once"));
    EXPECT_TRUE(snapshot_reads_back(data_dir, alice.email));
    EXPECT_TRUE(run_next_start("closing.DISABLED_next_start_closed_while_signing_in"));
    EXPECT_TRUE(snapshot_reads_back(data_dir, alice.email));
    EXPECT_TRUE(run_next_start("closing.DISABLED_next_start_cleans_up"));
}

// Closed on the first turn of the event loop: the remembered sign-in has
// only just been asked for.
TEST_F(closing, DISABLED_next_start_closed_at_once) {
    ZELVO_REQUIRE_STACK(stack);
    (void)stack;
    EXPECT_EQ(run_program([](running_application&) {}), 0);
}

// Closed while the remembered sign-in and its listing are under way.
TEST_F(closing, DISABLED_next_start_closed_while_signing_in) {
    ZELVO_REQUIRE_STACK(stack);
    (void)stack;
    EXPECT_EQ(run_program([](running_application&) { QTest::qWait(300); }), 0);
}

TEST_F(closing, DISABLED_next_start_cleans_up) {
    ZELVO_REQUIRE_STACK(stack);
    EXPECT_EQ(run_program([&](running_application&) {
                  EXPECT_TRUE(root_listed()) << "no automatic sign-in";
                  server_store store(stack, stack.users.at(0));
                  EXPECT_TRUE(store.remove_all("closing-"));
              }),
              0);
}

// Closed at once after a download: the next start shows the file
// downloaded, as the tree was at the close.
TEST_F(closing, right_after_a_download_which_the_next_start_shows) {
    ZELVO_REQUIRE_STACK(stack);
    const stack_user& alice = stack.users.at(0);
    use_scratch_home(home_.path(), stack);
    const QString folder = QStringLiteral("closing-%1").arg(QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(run_program([&](running_application&) {
                  server_store store(stack, alice);
                  ASSERT_EQ(store.put(folder.toStdString() + "/fresh.txt", "fresh", "text/plain").status, 201);
                  ASSERT_TRUE(sign_in_by_form(alice, true));
                  ASSERT_TRUE(root_listed());
                  ASSERT_TRUE(open_to_fresh(folder));
                  select_only(fresh_row(folder));
                  QAction* download = action(QStringLiteral("&Download selected files from Zelvo"));
                  ASSERT_NE(download, nullptr);
                  ASSERT_TRUE(wait_for([download] { return download->isEnabled(); }, 10000));
                  download->trigger();
                  const QImage downloaded = downloaded_text_icon();
                  ASSERT_TRUE(wait_for([&] { return shown_icon(fresh_row(folder)) == downloaded; }, 30000))
                      << "the file was not shown downloaded";
              }),
              0);
    // Another client's file, which only the next start's sign-in listing brings.
    server_store store(stack, alice);
    ASSERT_EQ(store.put(folder.toStdString() + "/later.txt", "later", "text/plain").status, 201);
    ::setenv("ZELVO_SCENARIO_FOLDER", folder.toUtf8().constData(), 1);
    EXPECT_TRUE(run_next_start("closing.DISABLED_next_start_shows_the_download"));
}

TEST_F(closing, DISABLED_next_start_shows_the_download) {
    ZELVO_REQUIRE_STACK(stack);
    const QString folder = qEnvironmentVariable("ZELVO_SCENARIO_FOLDER");
    EXPECT_EQ(run_program([&](running_application&) {
                  ASSERT_TRUE(root_listed()) << "no automatic sign-in";
                  ASSERT_TRUE(open_to_fresh(folder));
                  // As the tree was read back: a file shown remote here is
                  // only downloaded again when asked.
                  EXPECT_TRUE(shown_icon(fresh_row(folder)) == downloaded_text_icon()) << "the download was forgotten";
                  // The folder opened as soon as the root showed its rows is
                  // still open once the sign-in's listing has landed (it
                  // brings later.txt), and shows both files.
                  const auto folder_row = [&] { return row_named(folder, row_named(QStringLiteral("root"), {})); };
                  EXPECT_TRUE(wait_for([&] { return row_named(QStringLiteral("later.txt"), folder_row()).isValid(); },
                                       30000))
                      << "the open folder does not show the listed file";
                  EXPECT_TRUE(tree()->isExpanded(folder_row())) << "the folder closed";
                  EXPECT_TRUE(shown_icon(fresh_row(folder)) == downloaded_text_icon()) << "the download was forgotten";
                  server_store store(stack, stack.users.at(0));
                  EXPECT_TRUE(store.remove_all(folder.toStdString() + "/"));
              }),
              0);
}

// The files the snapshot shows in the folder, as the next start reads it
// before its listing: "name=state" each, in name order.
QStringList snapshot_files(const QString& data_dir, const std::string& user, const std::string& folder) {
    const std::string path = QDir(data_dir).filePath(QString::fromStdString(snapshot_file_name(user))).toStdString();
    const auto tree = read_snapshot(read_safe_file(path));
    QStringList shown;
    const int dir = tree->dir_from_path(folder);
    for (int f = 0; dir >= 0 && f < tree->file_count(); ++f) {
        if (tree->file_parent(f) != dir || tree->file_file_state(f) == FileState::removed) continue;
        shown << QStringLiteral("%1=%2").arg(QString::fromStdString(tree->file_name(f)))
                     .arg(static_cast<int>(tree->file_file_state(f)));
    }
    shown.sort();
    return shown;
}

// Closed at once after renaming a downloaded large object that the store's
// own client made of segments: the close waits for the move on the store
// (Swift copies it as a plain object, which the cache file is checked
// against), and the next start shows the new name alone, downloaded. Small
// enough that the store's copy fits in the close's bound on a busy machine.
TEST_F(closing, right_after_renaming_a_downloaded_large_object) {
    ZELVO_REQUIRE_STACK(stack);
    const stack_user& alice = stack.users.at(0);
    use_scratch_home(home_.path(), stack);
    const QString folder = QStringLiteral("closing-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const std::string prefix = folder.toStdString() + "/";
    const QByteArray big = patterned_bytes(8 * 1048576 + 4093, 66);
    peer_tools tools(stack, alice);
    {
        const QString local = home_.filePath(QStringLiteral("big.bin"));
        QFile out(local);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(big) == big.size());
        out.close();
        const tool_run run = tools.swift({"upload", tools.container(), local.toStdString(), "--object-name",
                                          prefix + "big.bin", "--segment-size", "1048576"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    QString data_dir;
    const QString renamed = QStringLiteral("big2.bin");
    EXPECT_EQ(run_program([&](running_application& running) {
                  data_dir = running.data_dir;
                  ASSERT_TRUE(sign_in_by_form(alice, true));
                  ASSERT_TRUE(root_listed());
                  const QModelIndex root = row_named(QStringLiteral("root"), {});
                  ASSERT_TRUE(wait_for([&] { return row_named(folder, root).isValid(); }));
                  open_row(row_named(folder, root));
                  const auto big_row = [&] { return row_named(QStringLiteral("big.bin"), row_named(folder, root)); };
                  ASSERT_TRUE(wait_for([&] { return big_row().isValid(); }));
                  select_only(big_row());
                  QAction* download = action(QStringLiteral("&Download selected files from Zelvo"));
                  ASSERT_NE(download, nullptr);
                  ASSERT_TRUE(wait_for([download] { return download->isEnabled(); }, 10000));
                  download->trigger();
                  const QImage downloaded = downloaded_icon("big.bin");
                  ASSERT_TRUE(wait_for([&] { return shown_icon(big_row()) == downloaded; }, 60000))
                      << "the file was not shown downloaded";
                  select_only(big_row());
                  QAction* rename = action(QStringLiteral("&Rename file or folder"));
                  ASSERT_NE(rename, nullptr);
                  rename->trigger();
                  ASSERT_TRUE(wait_for(
                      [] {
                          QLineEdit* name = line_edit(QStringLiteral("File Name"));
                          return name && name->text() == QStringLiteral("big.bin");
                      },
                      10000))
                      << "the rename form does not show the file's name";
                  type_into(line_edit(QStringLiteral("File Name")), renamed);
                  ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Rename")) != nullptr; }, 5000));
                  // The window closes as soon as the rename is asked for.
                  click(button(QStringLiteral("Rename")));
              }),
              0);
    EXPECT_EQ(snapshot_files(data_dir, alice.email, folder.toStdString()).join(' ').toStdString(),
              (renamed + QStringLiteral("=%1").arg(static_cast<int>(FileState::downloaded))).toStdString());
    EXPECT_TRUE(cached_copy_exists(data_dir, big)) << "the renamed file's content left the cache";
    server_store store(stack, alice);
    EXPECT_EQ(store.head(prefix + "big.bin").status, 404) << "the old object was not deleted";
    EXPECT_TRUE(store.remove_all(prefix));
    tools.swift({"delete", tools.container() + "_segments", "--prefix", prefix});
}

TEST_F(closing, during_the_sign_in_listing_of_many_objects) {
    ZELVO_REQUIRE_STACK(stack);
    const stack_user& bob = stack.users.at(1);
    use_scratch_home(home_.path(), stack);
    QString data_dir;
    for (int delay_ms : {200, 1000, 2500}) {
        SCOPED_TRACE(delay_ms);
        EXPECT_EQ(run_program([&](running_application& running) {
                      data_dir = running.data_dir;
                      ASSERT_TRUE(sign_in_by_form(bob, false));
                      QTest::qWait(delay_ms);
                  }),
                  0);
        expect_no_broken_snapshot(data_dir, bob.email);
    }
}

TEST_F(closing, during_a_download_of_a_large_object) {
    ZELVO_REQUIRE_STACK(stack);
    const stack_user& alice = stack.users.at(0);
    use_scratch_home(home_.path(), stack);
    const QString folder = QStringLiteral("closing-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const std::string prefix = folder.toStdString() + "/";
    constexpr qint64 size = 64ll << 20;
    QString data_dir;
    bool transferring = false;
    const int code = run_program([&](running_application& running) {
        data_dir = running.data_dir;
        {
            server_store store(stack, alice);
            QByteArray big(size, '\0');
            for (qint64 i = 0; i < size; i += 4096) big[static_cast<int>(i)] = static_cast<char>(i >> 12);
            ASSERT_EQ(store.put(prefix + "big.bin", big, "application/octet-stream").status, 201);
        }
        ASSERT_TRUE(sign_in_by_form(alice, true));
        ASSERT_TRUE(root_listed());
        const QModelIndex root = row_named(QStringLiteral("root"), {});
        ASSERT_TRUE(wait_for([&] { return row_named(folder, root).isValid(); }));
        open_row(row_named(folder, root));
        ASSERT_TRUE(wait_for([&] { return row_named(QStringLiteral("big.bin"), row_named(folder, root)).isValid(); }));
        select_only(row_named(QStringLiteral("big.bin"), row_named(folder, root)));
        QAction* download = action(QStringLiteral("&Download selected files from Zelvo"));
        ASSERT_NE(download, nullptr);
        ASSERT_TRUE(wait_for([download] { return download->isEnabled(); }, 10000));
        download->trigger();
        transferring = wait_for([&] { return partial_download(data_dir, size); }, 30000);
        server_store store(stack, alice);
        EXPECT_TRUE(store.remove_all(prefix));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(transferring) << "the download was not under way when the window closed";
    EXPECT_TRUE(snapshot_reads_back(data_dir, alice.email));

}

}  // namespace
}  // namespace qv::test
