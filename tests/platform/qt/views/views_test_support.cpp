/*
 * Catches what the window tests would otherwise send to the desktop, counts broken model rules,
 * and reads rows out of item models. The URL catcher registers itself for three schemes and
 * collects the URLs in its list. The model watch puts in a message handler that counts the model
 * tester's complaints in file-level variables, which the watch's methods read back. Because those
 * variables are shared, two watches must not overlap.
 */
#include "views_test_support.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>

#include "qt_test_support.h"

namespace qv::test {

with_gui_app::with_gui_app() { test_app(); }

url_catcher::url_catcher() {
    // The handler is found by the slot's name "open", so renaming that slot needs a change here
    // too.
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

url_catcher::~url_catcher() {
    // This removes the handler of each scheme and does not bring back an earlier one, so catchers
    // do not nest.
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

namespace {

// A Qt message handler is a plain function and carries no object, so its counts live here.
int tester_failures = 0;
std::string first_tester_failure;
QtMessageHandler handler_before_watch = nullptr;

void count_failures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::string(context.category) == "qt.modeltest" && message.contains("FAIL")) {
        // The text of the first complaint alone is kept, while later ones just raise the count.
        if (tester_failures++ == 0) first_tester_failure = message.toStdString();
        return;
    }
    if (handler_before_watch) handler_before_watch(type, context, message);
}

// The handler goes in before the tester is made, which reads the model at once.
QtMessageHandler install_counting() {
    // Each new watch starts from zero, and the counts of an ended watch stay readable until then.
    tester_failures = 0;
    first_tester_failure.clear();
    handler_before_watch = qInstallMessageHandler(count_failures);
    return handler_before_watch;
}

}  // namespace

// Warning mode makes the tester log a broken rule, where the handler can count it, instead of
// ending the program.
model_rules_watch::model_rules_watch(QAbstractItemModel* model)
    : earlier_(install_counting()), tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {}

model_rules_watch::~model_rules_watch() { qInstallMessageHandler(earlier_); }

int model_rules_watch::failures() const { return tester_failures; }

std::string model_rules_watch::first_failure() const { return first_tester_failure; }

std::vector<uint8_t> png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Takes the model from node, so node must be a valid index.
QModelIndex row_named(const QModelIndex& node, const QString& name) {
    const QAbstractItemModel* model = node.model();
    for (int i = 0; i < model->rowCount(node); ++i)
        if (model->index(i, 0, node).data().toString() == name) return model->index(i, 0, node);
    return {};
}

QStringList texts(const QModelIndex& node, int column) {
    QStringList out;
    const QAbstractItemModel* model = node.model();
    for (int i = 0; i < model->rowCount(node); ++i) out.append(model->index(i, column, node).data().toString());
    return out;
}

}  // namespace qv::test
