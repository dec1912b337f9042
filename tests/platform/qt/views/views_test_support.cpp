#include "views_test_support.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>

#include "qt_test_support.h"

namespace qv::test {

with_gui_app::with_gui_app() { test_app(); }

url_catcher::url_catcher() {
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

url_catcher::~url_catcher() {
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

root_owner::root_owner() {
    model.setColumnCount(2);
    root = new QStandardItem(QStringLiteral("root"));
    auto* second = new QStandardItem;
    set_cookie(root, file_desc::for_folder(0));
    set_cookie(second, file_desc::for_folder(0));
    model.appendRow({root, second});
    root->appendRow(new QStandardItem(QStringLiteral("Please wait...")));
}

std::vector<uint8_t> png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QStringList texts(const QStandardItem* node, int column) {
    QStringList out;
    for (int i = 0; i < node->rowCount(); ++i) {
        const QStandardItem* item = node->child(i, column);
        out.append(item ? item->text() : QStringLiteral("<none>"));
    }
    return out;
}

}  // namespace qv::test
