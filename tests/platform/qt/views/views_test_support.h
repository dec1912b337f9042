// Helpers of the main-window tests: URLs the desktop was asked to open,
// caught through the desktop services' URL handlers; a tree owner for a
// folder view; PNG bytes; and item look-ups by cookie.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "platform/qt/views/explorer_model.h"
#include "platform/qt/views/file_desc.h"
#include "platform/qt/views/folder_view_owner.h"

namespace qv::test {

// A fixture base that makes the one application object before the fixture's
// widgets are made.
struct with_gui_app {
    with_gui_app();
};

// Catches every file, http and https URL handed to QDesktopServices::openUrl
// while it lives.
class url_catcher : public QObject {
    Q_OBJECT
public:
    url_catcher();
    ~url_catcher() override;
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// A model whose "root" row stands for folder 0, as the explorer makes it,
// and the owner that finds it.
class root_owner : public folder_view_owner {
public:
    root_owner() { model.set_root_shown(true); }
    QModelIndex find_node_for_folder(int folder_id) override {
        return folder_id == 0 && present ? model.root_index() : QModelIndex();
    }
    QModelIndex root() const { return model.root_index(); }
    explorer_model model;
    bool present = true;  // false: the owner finds no node
};

// QAbstractItemModelTester over a model while it lives (it reads the model
// in each begin and end of a change), its complaints counted: the "FAIL!"
// messages of its logging category; every other message goes on as before.
// One at a time.
class model_rules_watch {
public:
    explicit model_rules_watch(QAbstractItemModel* model);
    ~model_rules_watch();
    int failures() const;
    std::string first_failure() const;

private:
    QtMessageHandler earlier_;
    QAbstractItemModelTester tester_;
};

std::vector<uint8_t> png_bytes(int width, int height);

// The first row under `node` whose name (column 0) is `name`; invalid when none.
QModelIndex row_named(const QModelIndex& node, const QString& name);

// The texts of column 0 (or 1) under `node`, in row order.
QStringList texts(const QModelIndex& node, int column = 0);

}  // namespace qv::test
