// The read-only copy a downloaded file is opened as: names longer than the
// file system allows are shortened to fit, keeping the extension and staying
// apart; and copies still running at shut-down are stopped.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "platform/qt/views/open_copy.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"
#include "views_test_support.h"

namespace qv::test {
namespace {

QString repeated(const char* piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += QString::fromUtf8(piece);
    return out;
}

// The limit counts encoded bytes, not characters: in UTF-8 "写" takes three, so 90 of them with
// ".mp4" make 274 bytes, over 255 although the name has only 94 characters.
int bytes(const QString& name) { return QFile::encodeName(name).size(); }

TEST(open_copy_file_name, fits_the_limit_keeping_start_extension_and_whole_characters) {
    struct name_case {
        const char* what;
        QString name;
        QString starts, ends;
    } cases[] = {
        {"90 CJK characters", repeated("写", 90) + ".mp4", repeated("写", 10), ".mp4"},
        {"ASCII", repeated("a", 300) + ".jpeg", repeated("a", 200), ".jpeg"},
        {"four-byte characters", repeated("😀", 80) + ".png", repeated("😀", 10), ".png"},
        {"combining marks", repeated("e\xCC\x81", 120) + ".mov", repeated("e\xCC\x81", 10), ".mov"},
        {"no extension", repeated("b", 400), repeated("b", 200), ""},
        {"an extension too long to be a type", repeated("c", 10) + "." + repeated("d", 300), "cccccccccc.ddd", ""},
    };
    for (const auto& c : cases) {
        const QString shortened = open_copy_file_name(c.name, 255);
        EXPECT_LE(bytes(shortened), 255) << c.what;
        // Cutting only at whole characters may leave a few bytes unused. The widest character in
        // the table takes four bytes, so a result under 251 bytes has lost more than it had to.
        EXPECT_GE(bytes(shortened), 255 - 4) << c.what << ": no more is cut than a character";
        EXPECT_TRUE(shortened.startsWith(c.starts)) << c.what;
        EXPECT_TRUE(shortened.endsWith(c.ends)) << c.what;
        // Decoding a UTF-8 sequence that was cut in the middle yields the replacement character,
        // so its absence shows that no character was split.
        EXPECT_FALSE(shortened.contains(QChar(QChar::ReplacementCharacter))) << c.what;
        // The kept start ends at the '~'. In UTF-16 an emoji is a pair of surrogates, and a high
        // one right before the '~' would be half a character.
        EXPECT_FALSE(shortened.at(shortened.indexOf(QLatin1Char('~')) - 1).isHighSurrogate()) << c.what;
        // Only the combining marks case holds U+0301. There the kept start must end with the
        // accent, not with a bare "e" whose accent was cut off.
        if (c.name.contains(QChar(0x301))) {
            EXPECT_TRUE(shortened.left(shortened.indexOf(QLatin1Char('~'))).endsWith(QChar(0x301))) << c.what;
        }
    }
    // Names that fit are kept as they are, to the last byte.
    for (const QString& name : {QStringLiteral("Beach.jpg"), repeated("a", 251) + ".mp4", repeated("写", 83) + ".jpg"})
        EXPECT_EQ(open_copy_file_name(name, 255), name) << bytes(name);
    // Two long names that begin alike stay apart.
    const QString first = repeated("写", 90) + "-1.mp4", second = repeated("写", 90) + "-2.mp4";
    // The names share their first 270 bytes and differ only beyond the limit, so the kept start
    // alone could not tell them apart. The same name must still give the same result each time, as
    // open_copy_path is expected to find the copy again from the name.
    EXPECT_NE(open_copy_file_name(first, 255), open_copy_file_name(second, 255));
    EXPECT_EQ(open_copy_file_name(first, 255), open_copy_file_name(first, 255));
}

// Each test gets its own temporary folder with one small cached file, and a catcher that collects
// the URLs handed over for opening, so that a test can see which copy was opened.
class open_copy_test : public ::testing::Test, protected with_gui_app {
protected:
    void SetUp() override {
        test_app();
        content = QString::fromStdString(dir.path()) + "/content";
        QDir().mkpath(content);
        cache_file = content + "/0123456789abcdef0123456789abcdef.MP4";
        QFile f(cache_file);
        // A failed assertion here also skips the test body, which could not run without the cached
        // file. The file is closed when SetUp returns, so its bytes are written out before a test
        // copies it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("video bytes");
    }
    temp_dir dir;
    QString content, cache_file;
    url_catcher catcher;
};

TEST_F(open_copy_test, a_file_with_a_name_too_long_for_the_file_system_opens) {
    const QString name = repeated("写", 90) + ".mp4";
    open_read_only_copy(cache_file, name);
    // The URL arrives only while the event loop is pumped. The assertion also guards the access to
    // urls[0] below.
    ASSERT_TRUE(pump_gui_until([&] { return catcher.urls.size() == 1; }));
    const QString copy = catcher.urls[0].toLocalFile();
    // The copy lies in a folder named after the cached file, extension included, so copies of
    // different cached files cannot collide even under the same shown name.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), content + "/opened/0123456789abcdef0123456789abcdef.MP4");
    EXPECT_EQ(copy, open_copy_path(cache_file, name));
    EXPECT_TRUE(copy.endsWith(".mp4"));
    QFile opened(copy);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "video bytes");
    // Only the copy is left: no partial file beside it.
    EXPECT_EQ(QDir(content + "/opened").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"0123456789abcdef0123456789abcdef.MP4"});
}

TEST_F(open_copy_test, the_copy_and_its_folders_are_the_users_alone) {
    usual_umask umask;
    open_read_only_copy(cache_file, "clip.mp4");
    ASSERT_TRUE(pump_gui_until([&] { return catcher.urls.size() == 1; }));
    const QString copy = catcher.urls[0].toLocalFile();
    // The modes are octal: 0400 lets the owner read and nobody write, 0700 gives the folders to
    // the owner alone.
    EXPECT_EQ(permissions_of(copy.toStdString()), 0400);
    EXPECT_EQ(permissions_of(QFileInfo(copy).absolutePath().toStdString()), 0700);
    EXPECT_EQ(permissions_of((content + "/opened").toStdString()), 0700);
}

TEST_F(open_copy_test, finishing_stops_the_copies_and_opens_nothing_after) {
    // Large enough that the copy still runs when the program finishes.
    const QString big = content + "/fedcba9876543210fedcba9876543210.MP4";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(512) << 20));  // sparse: nothing is written here
    }
    // One cached file under four names: all four copies belong in the same folder, the one looked
    // into below.
    for (int i = 0; i < 4; ++i) open_read_only_copy(big, QStringLiteral("movie%1.mp4").arg(i));
    finish_open_copies();
    // Checked before any pumping: finish_open_copies has to return with the pool's threads already
    // idle, not merely told to stop.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // An opening that was already queued would reach the catcher in these turns; without them the
    // empty list would prove little.
    for (int i = 0; i < 5; ++i) pump_gui_once();
    EXPECT_TRUE(catcher.urls.empty());
    const QDir opened(content + "/opened/fedcba9876543210fedcba9876543210.MP4");
    EXPECT_TRUE(opened.entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(content + "/opened").entryList({"*.part"}, QDir::Files).isEmpty()) << "no partial file is left";

    // Copies made afterwards run again.
    open_read_only_copy(cache_file, QStringLiteral("after.mp4"));
    // The list was empty until now, so exactly one URL also means that none of the stopped copies
    // was opened late.
    ASSERT_TRUE(pump_gui_until([&] { return catcher.urls.size() == 1; }));
}

}  // namespace
}  // namespace qv::test
