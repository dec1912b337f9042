// The compiled-in fonts and style sheet, and the data folder made at start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStandardPaths>

#include "platform/qt/app/app_setup.h"
#include "qt_test_support.h"

namespace qv::test {
namespace {

// Checks the start-up steps against a real QApplication, which test_app() supplies to the tests
// that need one. Resources are registered before any font or style sheet is loaded from them.
// Tests that change application-wide or process-wide state put it back at their end, since later
// tests run in the same process.
struct font_case {
    const char* path;
    const char* family;
};

TEST(app_setup, every_bundled_font_registers_its_family) {
    test_app();
    register_resources();
    const font_case cases[] = {
        {":/fonts/Nunito/Nunito-SemiBold.ttf", "Nunito"},
        {":/fonts/Nunito/Nunito-BlackItalic.ttf", "Nunito"},
        {":/fonts/Nunito/Nunito-ExtraLight.ttf", "Nunito"},
        {":/fonts/Roboto/Roboto-Light.ttf", "Roboto"},
        {":/fonts/Roboto/Roboto-Medium.ttf", "Roboto"},
        {":/fonts/UbuntuMono/UbuntuMono-Regular.woff", "Ubuntu Mono"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(c.path));
        // addApplicationFont answers -1 when the font cannot be loaded, and the family lookup
        // below needs a valid id.
        ASSERT_GE(id, 0);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        ASSERT_FALSE(families.isEmpty());
        // Only the start is compared, because a single weight may register under a longer name
        // such as Nunito ExtraLight.
        EXPECT_TRUE(families.first().startsWith(QLatin1String(c.family))) << families.first().toStdString();
    }
}

TEST(app_setup, the_application_font_is_nunito_and_the_style_sheet_is_installed) {
    QApplication& app = test_app();
    register_resources();
    ASSERT_TRUE(install_application_font(app));
    EXPECT_EQ(app.font().family(), QStringLiteral("Nunito"));

    ASSERT_TRUE(install_style_sheet(app));
    EXPECT_TRUE(app.styleSheet().startsWith(QLatin1String("* { background-color: transparent; }")));
    EXPECT_TRUE(app.styleSheet().contains(QLatin1String("QMenu::item:selected { background-color: #7CABC9; }")));
    app.setStyleSheet({});
}

TEST(app_setup, a_style_sheet_is_used_up_to_its_first_nul_byte) {
    // The explicit length keeps the bytes after the NUL in the array: 22 before it, the NUL, 23
    // after it and the literal's own terminator make 47.
    EXPECT_EQ(style_sheet_text(QByteArray("QLabel { color: red; }\0QLabel { color: blue; }", 47)),
              QStringLiteral("QLabel { color: red; }"));
    EXPECT_EQ(style_sheet_text(QByteArray("QLabel {}")), QStringLiteral("QLabel {}"));
    EXPECT_EQ(style_sheet_text(QByteArray("\0x", 2)), QString());
}

TEST(app_setup, the_data_folder_exists_before_the_first_sign_in_writes_to_it) {
    test_app();
    // Must come before the path is looked up: test mode points it away from the user's real data
    // folder, which removeRecursively() would otherwise delete.
    QStandardPaths::setTestModeEnabled(true);
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir(expected).removeRecursively();
    ASSERT_FALSE(QDir(expected).exists());

    const QString made = prepare_data_dir();
    EXPECT_EQ(made, expected);
    EXPECT_TRUE(QDir(made).exists());
    QDir(made).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace qv::test
