#include "ui/cache/file_detail_text.h"

namespace qv {

namespace {

struct size_unit {
    int64_t at_least;
    int64_t tenth;  // the bytes of a tenth of the unit
    const char* suffix;
};

constexpr size_unit units[] = {
    {1'000'000'000'000, 100'000'000'000, " TB"},
    {1'000'000'000, 100'000'000, " GB"},
    {1'000'000, 100'000, " MB"},
    {1'000, 100, " KB"},
};

}  // namespace

std::string percentage_text(int percentage) { return std::to_string(percentage) + " %"; }

std::string size_text(uint64_t size) {
    const auto bytes = static_cast<int64_t>(size);
    for (const size_unit& unit : units) {
        if (bytes < unit.at_least) continue;
        // Tenths rounded half away from zero; bytes is positive here, and the
        // remainder test cannot overflow where bytes + tenth / 2 could.
        const int64_t tenths = bytes / unit.tenth + (bytes % unit.tenth >= unit.tenth / 2 ? 1 : 0);
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
        return text + unit.suffix;
    }
    return std::to_string(bytes);
}

std::string file_detail_text(uint64_t size, int percentage) {
    if (percentage != 0 && percentage != 100) return percentage_text(percentage);
    return size_text(size);
}

}  // namespace qv
