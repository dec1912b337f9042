// The running local test stack (scripts/test-stack), as the tests see it:
// addresses and test users read from $STACK_DIR/env.json (STACK_DIR defaults
// to /tmp/zelvo-stack-default), and the rule for a stack that is not there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test {

struct stack_user {
    std::string email;
    std::string password;
    std::string container;
    std::string storage_url;
    std::string tempauth_user;  // <account>:<e-mail>
    std::string tempauth_key;   // the store's key; the password changes apart from it
};

struct stack_env {
    std::string dir;
    std::string store;  // "swift" or "radosgw": the server behind proxy_url
    std::string auth_url;      // Identity v2 token endpoint, ".../tokens"
    std::string account_url;   // account-service base, no trailing "/"
    std::string proxy_url;     // the object store's proxy, "http://127.0.0.1:PORT"
    std::string tempauth_url;  // ".../auth/v1.0"
    std::string tenant;
    std::string users_file;  // every user, those who signed up included
    int proxy_port = 0;
    int memcached_port = 0;  // the Swift store's token cache; 0 on radosgw
    int listing_limit = 10000;
    std::vector<stack_user> users;  // [0] alice, [1] bob (hostile password)

    bool radosgw() const { return store == "radosgw"; }
};

// The stack's state when its state file is readable and its proxy accepts a
// connection; otherwise nothing, with the reason in `why`.
std::optional<stack_env> load_stack_env(std::string* why);

// A user of the stack's users file (one who signed up, say), as it reads
// now; nothing when the file does not name the e-mail.
std::optional<stack_user> user_in_users_file(const stack_env& stack, const std::string& email);

// The stack, loaded once per process.
const std::optional<stack_env>& current_stack(std::string* why = nullptr);

// True when ZELVO_INTEGRATION_REQUIRED is set: a missing stack then fails the
// test instead of skipping it (CI sets it).
bool stack_required();

// True when a TCP connection to 127.0.0.1:port succeeds within a second.
bool port_answers(int port);

}  // namespace qv::test

// Binds `name` (a const stack_env&) to the running stack, or skips (fails,
// when the stack is required) the test.
#define ZELVO_REQUIRE_STACK(name)                                                          \
    std::string zelvo_stack_why_;                                                         \
    const auto& zelvo_stack_ = ::qv::test::current_stack(&zelvo_stack_why_);              \
    if (!zelvo_stack_) {                                                                  \
        if (::qv::test::stack_required()) FAIL() << "test stack: " << zelvo_stack_why_;   \
        GTEST_SKIP() << "test stack not running: " << zelvo_stack_why_;                   \
    }                                                                                     \
    const ::qv::test::stack_env& name = *zelvo_stack_

// Skips the test on a stack whose store is not Swift, with the reason: for
// what needs a part only the Swift stack has (its token cache, say).
#define ZELVO_SKIP_UNLESS_SWIFT(stack, reason)                                     \
    if ((stack).radosgw()) GTEST_SKIP() << "not on radosgw: " << (reason)
