// The remembered password: kept in the credential store under the user's key.
// A plain "xtra.bin" in the data folder, left by earlier installations with a
// password in the clear, is read once, moved into the store and removed.
//
// Plain functions for the IO thread. Nothing here logs or shows a password.
#pragma once

#include <functional>
#include <string>

#include "platform/qt/credential_store.h"

namespace qv {

std::string legacy_password_path(const std::string& data_dir);

// A non-empty password is stored (the legacy file goes once the store took
// it); an empty one removes the entry, and the legacy file in every case, so
// a password the user asked to forget survives nowhere. True when the store
// accepted the change.
bool write_remembered_password(CredentialStore& store, const std::string& data_dir, const std::string& key,
                               const std::string& password);

// Reports the stored secret; with no entry, the legacy file's content (then
// moved into the store); otherwise, and when the store is unavailable, "".
void read_remembered_password(CredentialStore& store, const std::string& data_dir, const std::string& key,
                              const std::function<void(std::string)>& report);

// Removes the entry for key and the legacy file; the outcome is not reported.
void forget_remembered_password(CredentialStore& store, const std::string& data_dir, const std::string& key);

}  // namespace qv
