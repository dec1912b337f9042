/*
 * Switches the main window between stacked forms and the file explorer, and passes clipboard, web
 * page and settings requests to Qt. All screens share one layout, so what is shown is cleared or
 * closed before the next screen is pushed and rendered. The explorer replaces the whole stack,
 * while a form goes on top of it or takes the place of the top screen. Showing the explorer also
 * resizes the window; leave_explorer restores the form size but does not touch the stack.
 */
#include "platform/qt/views/view.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "platform/qt/forms/generic_formview.h"
#include "platform/qt/forms/screen_fit.h"

namespace qv {

namespace {

QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// QSettings can be neither copied nor moved; the returned temporary is built directly in the
// caller's variable, so keep this a single return expression.
QSettings settings_store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(settings_organisation),
                     QString::fromLatin1(settings_application));
}

// A window has no handle until its native window is created, hence the fallback to the primary
// screen. That can be null as well, which show_explorer treats as width 0.
QScreen* screen_of(QMainWindow& window) {
    if (QWindow* handle = window.windowHandle())
        if (QScreen* shown_on = handle->screen()) return shown_on;
    return QGuiApplication::primaryScreen();
}

}  // namespace

// The comparison is strict: 1201 gives 1200, but exactly 1200 gives 500.
int explorer_width(int available_width) { return available_width > 1200 ? 1200 : window_width; }

// The window owns the central widget, its layouts and the tool bar through Qt's parent links, so
// the members are plain pointers. The window must outlive this object, whose destructor still
// closes screens in it.
view::view(QMainWindow& window, const std::shared_ptr<Diagnostic>& diagnostic, file_explorer::hooks explorer_hooks)
    : window_(&window), diagnostic_(diagnostic), explorer_hooks_(std::move(explorer_hooks)) {
    auto* central = new QWidget;
    window_->setCentralWidget(central);
    outer_layout_ = new QVBoxLayout(central);
    screen_layout_ = new QVBoxLayout;
    screen_layout_->setSpacing(0);
    screen_layout_->setContentsMargins(0, 0, 0, 0);
    outer_layout_->addLayout(screen_layout_, 0);

    tool_bar_ = new QToolBar(window_);
    tool_bar_->setObjectName(QStringLiteral("toolBar"));
    window_->addToolBar(Qt::TopToolBarArea, tool_bar_);
    window_->menuBar()->setStyleSheet(QStringLiteral("QMenuBar{background-color:white;}"));
}

view::~view() {
    // The screens' widgets live in the window's layout; close them while it stands.
    close_all_screens(*this);
}

void view::show_explorer(std::shared_ptr<FormViewmodel> folder_form, std::shared_ptr<FolderViewmodel> folder,
                         std::shared_ptr<FormViewmodel> profile, std::shared_ptr<FormViewmodel> plan,
                         std::shared_ptr<FormViewmodel> settings) {
    QScreen* shown_on = screen_of(*window_);
    const int available = shown_on ? shown_on->availableGeometry().width() : 0;
    fit_window(*window_, QSize(explorer_width(available), window_height));

    // Everything shown gives way to the explorer; a screen taken off stops acting.
    close_all_screens(*this);
    auto explorer = std::make_shared<file_explorer>(this, screen_layout_, std::move(folder_form), std::move(folder),
                                                    std::move(profile), std::move(plan), std::move(settings),
                                                    tool_bar_, window_->menuBar(), diagnostic_, explorer_hooks_);
    // Pushed before rendering, so top() already returns the explorer while it builds its widgets.
    push(explorer);
    explorer->render();
}

void view::push_and_render(std::shared_ptr<FormViewmodel> form) {
    // Only the top screen has widgets.
    if (auto below = top()) below->clear();
    auto shown = std::make_shared<generic_formview>(this, screen_layout_, std::move(form));
    push(shown);
    shown->render();
}

void view::push_form(std::shared_ptr<FormViewmodel> form) { push_and_render(std::move(form)); }

void view::replace_form(std::shared_ptr<FormViewmodel> form) {
    // `current` keeps the screen alive across close() and pop(). On an empty stack this is the
    // same as push_form.
    if (auto current = top()) {
        current->close();
        pop();
    }
    push_and_render(std::move(form));
}

void view::copy_to_clipboard(std::string text) { QGuiApplication::clipboard()->setText(utf8(text)); }

void view::open_url(std::string url) { QDesktopServices::openUrl(QUrl(utf8(url), QUrl::TolerantMode)); }

void view::leave_explorer() { fit_window(*window_, QSize(window_width, window_height)); }

void view::set_setting(std::string key, std::string value) {
    // Each call opens its own store object, and its destruction at the end of the call writes
    // pending changes out.
    QSettings store = settings_store();
    store.setValue(utf8(key), utf8(value));
}

std::string view::get_setting(std::string key) {
    QSettings store = settings_store();
    // A key that was never set reads as an empty string, the same as one stored empty.
    QByteArray value = store.value(utf8(key)).toString().toUtf8();
    return std::string(value.constData(), static_cast<size_t>(value.size()));
}

}  // namespace qv
