// The client's own stack as the program builds it, minus the model: the
// desktop qt_os_io (network engines, IO thread) under a custom_platform, over
// a fresh data folder, with the stack's addresses; plus a server_store of the
// same user to check what the server holds.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QByteArray>

#include "event_loop.h"
#include "net/openstack_session.h"
#include "platform/custom_platform.h"
#include "platform/qt/qt_os_io.h"
#include "server_store.h"
#include "stack_env.h"
#include "support/temp_dir.h"

namespace qv::test {

// Every name of a slash-joined path percent-encoded, as the client's object
// paths are.
std::string encoded_path(const std::string& plain);

// `size` bytes that differ from offset to offset, seeded so that two files differ.
QByteArray patterned_bytes(size_t size, unsigned seed);

bool write_bytes(const std::string& path, const QByteArray& bytes);
QByteArray read_bytes(const std::string& path);

// A prefix of object names no other test run uses.
std::string unique_prefix(const std::string& what);

// Signs in with the token endpoint through `platform`; null on any failure.
std::unique_ptr<openstack::session> connect_object_store(plat& platform, const stack_env& stack,
                                                         const stack_user& user, const std::string& auth_url = {});

}  // namespace qv::test
