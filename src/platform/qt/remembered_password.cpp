/*
 * Keeps one password per key in the credential store and retires the plain file as it goes.
 * Reading asks the store first and turns to the file only when the store answers that it has no
 * entry; writing and forgetting also remove the file. Reading hands its result to the callback
 * once, before it returns, with an empty string for no password.
 */
#include "platform/qt/remembered_password.h"

#include <QFile>

#include "platform/qt/file_io.h"

namespace qv {

namespace {

void remove_legacy_file(const std::string& data_dir) { QFile::remove(to_qpath(legacy_password_path(data_dir))); }

}  // namespace

std::string legacy_password_path(const std::string& data_dir) { return data_dir + "/xtra.bin"; }

bool write_remembered_password(CredentialStore& store, const std::string& data_dir, const std::string& key,
                               const std::string& password) {
    if (password.empty()) {
        bool removed = store.remove(key);
        remove_legacy_file(data_dir);
        return removed;
    }
    bool stored = store.store(key, password);
    if (stored) remove_legacy_file(data_dir);
    return stored;
}

void read_remembered_password(CredentialStore& store, const std::string& data_dir, const std::string& key,
                              const std::function<void(std::string)>& report) {
    CredentialStore::lookup_result found = store.lookup(key);
    if (found.status == CredentialStore::lookup_status::found) return report(std::move(found.secret));
    // The file is left untouched here, as there is no store to move it into.
    if (found.status == CredentialStore::lookup_status::unavailable) return report({});

    QFile legacy(to_qpath(legacy_password_path(data_dir)));
    if (!legacy.open(QIODevice::ReadOnly)) return report({});
    QByteArray content = legacy.readAll();
    bool read_whole = legacy.error() == QFileDevice::NoError;
    legacy.close();
    // A partly read password must neither reach the store nor cost the file that still holds the
    // whole one.
    if (!read_whole) return report({});

    std::string password(content.constData(), static_cast<size_t>(content.size()));
    // Moved before the report, so the caller sees the move complete.
    if (password.empty() || store.store(key, password)) remove_legacy_file(data_dir);
    // If the store refused the password it is reported all the same, and the file stays, so a
    // later read can try the move again.
    report(std::move(password));
}

void forget_remembered_password(CredentialStore& store, const std::string& data_dir, const std::string& key) {
    store.remove(key);
    remove_legacy_file(data_dir);
}

}  // namespace qv
