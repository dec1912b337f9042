// The identifier of what an explorer tree item stands for: a folder id and a
// file id (0xffffffff, -1, for a folder row). Both items of every folder and
// file row carry it in item data role 257 as an unsigned 64-bit value, folder
// id in the high half; placeholder rows carry none.
#pragma once

#include <cstdint>
#include <optional>

#include <QModelIndex>
#include <QVariant>

namespace qv {

constexpr int cookie_role = Qt::UserRole + 1;  // 257
constexpr uint32_t no_file = 0xffffffffu;

struct file_desc {
    uint32_t folder = 0;
    uint32_t file = no_file;

    static file_desc for_folder(int folder_id) { return {static_cast<uint32_t>(folder_id), no_file}; }
    static file_desc for_file(int folder_id, int file_id) {
        return {static_cast<uint32_t>(folder_id), static_cast<uint32_t>(file_id)};
    }
    static file_desc from_value(uint64_t value) {
        return {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value & 0xffffffffu)};
    }

    bool is_file() const { return file != no_file; }
    int folder_id() const { return static_cast<int>(folder); }
    int file_id() const { return static_cast<int>(file); }
    uint64_t value() const { return (static_cast<uint64_t>(folder) << 32) | file; }
    QVariant to_variant() const { return QVariant(static_cast<qulonglong>(value())); }

    bool operator==(const file_desc& other) const { return folder == other.folder && file == other.file; }
};

// The cookie a row carries; none for a placeholder row (or no row).
inline std::optional<file_desc> cookie_of(const QModelIndex& index) {
    if (!index.isValid()) return std::nullopt;
    QVariant value = index.data(cookie_role);
    if (!value.isValid()) return std::nullopt;
    return file_desc::from_value(value.toULongLong());
}

}  // namespace qv
