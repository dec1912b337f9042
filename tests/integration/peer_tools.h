// The store's own command-line client (`swift`, python3-swiftclient) and
// rclone, run as a user of the local test stack would run them, with the
// test user's tempauth credentials. Each call waits for the tool to end.
#pragma once

#include <string>
#include <vector>

#include "stack_env.h"

namespace qv::test {

struct tool_run {
    int exit_code = -1;  // -1: it did not start or did not end in time
    std::string out;
    std::string err;
};

class peer_tools {
public:
    peer_tools(const stack_env& stack, const stack_user& user);

    // swift -A ... -U ... -K ... <args>
    tool_run swift(const std::vector<std::string>& args) const;
    // rclone <args>; "remote:" in an argument names the user's container.
    tool_run rclone(const std::vector<std::string>& args) const;

    // The object names `swift list` and `rclone lsf -R --files-only` give
    // below `prefix` (with its trailing "/"), each in byte order.
    std::vector<std::string> swift_names(const std::string& prefix) const;
    std::vector<std::string> rclone_names(const std::string& prefix) const;

    const std::string& container() const { return user_.container; }

private:
    const stack_env& stack_;
    stack_user user_;
};

}  // namespace qv::test
