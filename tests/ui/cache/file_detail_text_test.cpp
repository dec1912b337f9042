// The second column of a file row: the size in decimal units with at most
// one decimal, or the percentage of a transfer part-way, and the same texts
// whatever number format the process locale has.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "ui/cache/file_detail_text.h"

namespace qv::test {
namespace {

struct detail_case {
    uint64_t size;
    int percentage;
    const char* text;
};

const detail_case detail_cases[] = {
    {0, 0, "0"},
    {512, 0, "512"},
    {999, 0, "999"},
    {1'000, 0, "1 KB"},
    {1'049, 0, "1 KB"},
    {1'050, 0, "1.1 KB"},
    {1'234'567, 0, "1.2 MB"},
    {999'950, 0, "1000 KB"},
    {999'949, 0, "999.9 KB"},
    {1'000'000, 100, "1 MB"},
    {2'500'000'000, 0, "2.5 GB"},
    {999'999'999'999, 0, "1000 GB"},
    {5'000'000'000'000, 0, "5 TB"},
    {12'345'000'000'000'000, 0, "12345 TB"},
    {12'345'650'000'000'000, 0, "12345.7 TB"},
    {9'223'372'036'854'775'807, 0, "9223372 TB"},  // the largest signed size, no overflow in the rounding
    {123'456, 37, "37 %"},
    {0, 1, "1 %"},
    {5'000, 99, "99 %"},
    {5'000, 100, "5 KB"},
};

void expect_detail_table() {
    for (const auto& c : detail_cases)
        EXPECT_EQ(file_detail_text(c.size, c.percentage), c.text) << c.size << " at " << c.percentage;
}

TEST(file_detail_text, sizes_and_percentages_give_the_row_texts) { expect_detail_table(); }

TEST(file_detail_text, a_percentage_notification_always_shows_the_percentage) {
    EXPECT_EQ(percentage_text(0), "0 %");
    EXPECT_EQ(percentage_text(100), "100 %");
}

// Keeps the process locale for the test and puts it back afterwards.
class locale_guard {
public:
    locale_guard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~locale_guard() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

// A locale whose decimal separator is a comma: one the machine has, or one
// compiled for the test when the machine has the locale sources.
bool use_decimal_comma_locale(const std::string& scratch) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_ALL, name)) return true;
    const std::string made = scratch + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", scratch.c_str(), 1);
    const bool set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ::unsetenv("LOCPATH");
    return set;
}

TEST(file_detail_text, the_texts_are_the_same_under_a_locale_with_a_decimal_comma) {
    locale_guard keep;
    temp_dir scratch;
    if (!use_decimal_comma_locale(scratch.path())) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // The locale is in force: the C library's own double formatting changes.
    ASSERT_EQ(std::to_string(1.5), "1,500000");
    expect_detail_table();
}

}  // namespace
}  // namespace qv::test
