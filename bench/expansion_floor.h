// Qt's own floor for the expansion of a large folder: a QTreeView set up as
// the explorer's tree is (uniform row heights, alternating colours, Qt's
// styled delegate, the header's style sheet, the object name the program's
// style sheet dresses, whole-row selection) over a trivial model of the same
// shape ("root", one folder under it, that folder's placeholder row), whose
// rows arrive one turn of the event loop after the expansion, as the
// program's come from its model thread, and whose columns then fit their
// contents two turns later, as the explorer's do.
//
// The model stores nothing per row: a name is made from the row number when
// asked for, each file row showing a name, the file icon and a size text.
// What the floor costs is the QTreeView's own layout, painting and column fit.
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

namespace bench {

class floor_model : public QAbstractItemModel {
public:
    // Internal ids: the node whose children an index is among.
    enum node : quintptr { top = 1, root_node = 2, folder_node = 3 };

    explicit floor_model(QString folder_name) : folder_name_(std::move(folder_name)) {
        icon_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        folder_icon_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    }

    QModelIndex folder() const { return createIndex(0, 0, quintptr(root_node)); }
    int rows() const { return rows_; }

    // The placeholder row gives way to `rows` rows: two model changes, as the program's.
    void arrive(int rows) {
        beginRemoveRows(folder(), 0, 0);
        placeholder_ = false;
        endRemoveRows();
        beginInsertRows(folder(), 0, rows - 1);
        rows_ = rows;
        endInsertRows();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
        if (row < 0 || column < 0 || column > 1 || row >= rowCount(parent)) return QModelIndex();
        const quintptr under = !parent.isValid() ? top : parent.internalId() == top ? root_node : folder_node;
        return createIndex(row, column, under);
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == top) return QModelIndex();
        if (child.internalId() == root_node) return createIndex(0, 0, quintptr(top));
        return folder();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        if (!parent.isValid()) return 1;
        if (parent.column() != 0) return 0;
        if (parent.internalId() == top) return 1;
        if (parent.internalId() == root_node) return placeholder_ ? 1 : rows_;
        return 0;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        return index.internalId() == folder_node ? base | Qt::ItemNeverHasChildren : base;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return QVariant();
        const bool file = index.internalId() == folder_node && !placeholder_;
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 1) return file ? QStringLiteral("10 B") : QString();
            if (index.internalId() == top) return QStringLiteral("root");
            if (index.internalId() == root_node) return folder_name_;
            return file ? QString::number(index.row()).rightJustified(7, QLatin1Char('0')) : QStringLiteral("No files");
        case Qt::DecorationRole:
            if (index.column() != 0 || index.internalId() == top) return QVariant();
            return file ? icon_ : folder_icon_;
        case Qt::TextAlignmentRole: return index.column() == 1 ? QVariant(int(Qt::AlignRight)) : QVariant();
        default: return QVariant();
        }
    }
    QVariant headerData(int, Qt::Orientation orientation, int role) const override {
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }

private:
    QString folder_name_;
    QIcon icon_, folder_icon_;
    bool placeholder_ = true;
    int rows_ = 0;
};

// The tree as the explorer sets its own up, with the explorer's column fit.
class floor_tree : public QTreeView {
public:
    floor_tree() {
        header()->setStyleSheet(QStringLiteral("QHeaderView{background-color:white;}"));
        setObjectName(QStringLiteral("view"));
        setItemDelegate(new QStyledItemDelegate(this));
        setAlternatingRowColors(true);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        setAnimated(false);
        setUniformRowHeights(true);
    }

    // The rows laid out in one turn, the sections measured in the next.
    void fit_columns_later() {
        if (fit_pending_) return;
        fit_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            executeDelayedItemsLayout();
            QTimer::singleShot(0, this, [this] {
                fit_pending_ = false;
                resizeColumnToContents(0);
                resizeColumnToContents(1);
            });
        });
    }

private:
    bool fit_pending_ = false;
};

// The floor's tree over its model, expanded to the root's row and shown
// with the given size; expand() opens the folder and its rows arrive.
class expansion_floor {
public:
    expansion_floor(QString folder_name, int rows, QSize size) : model_(std::move(folder_name)), rows_(rows) {
        tree_.setModel(&model_);
        tree_.expand(model_.index(0, 0));
        tree_.resize(size);
        tree_.show();
        tree_.fit_columns_later();
        QObject::connect(&tree_, &QTreeView::expanded, &tree_, [this](const QModelIndex&) {
            tree_.fit_columns_later();
            QTimer::singleShot(0, &tree_, [this] {
                model_.arrive(rows_);
                tree_.fit_columns_later();
            });
        });
    }

    QTreeView* tree() { return &tree_; }
    floor_model& model() { return model_; }
    void expand() { tree_.expand(model_.folder()); }

private:
    floor_model model_;
    floor_tree tree_;
    int rows_;
};

}  // namespace bench
