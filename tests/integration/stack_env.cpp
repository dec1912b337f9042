/*
 * Turns the env.json in the stack's directory into a stack_env that tests can use, or into a
 * reason why there is none. Loading reads the file, refuses a description that lacks needed
 * values, and last probes the object store's port. current_stack keeps the first outcome, good or
 * bad, for the rest of the process, while user_in_users_file reads its file again on each call.
 */
#include "stack_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace qv::test {
namespace {

// A missing key or a value that is not a string gives "", so callers test for empty.
std::string text_of(const QJsonObject& env, const char* key) { return env.value(key).toString().toStdString(); }

}  // namespace

bool port_answers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // A non-blocking connect may still be under way here. The socket turns writable on failure
    // too, so only SO_ERROR tells a refused connection from a made one.
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        ok = ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

std::optional<stack_env> load_stack_env(std::string* why) {
    const char* configured = std::getenv("STACK_DIR");
    const std::string dir = configured && *configured ? configured : "/tmp/zelvo-stack-default";
    QFile file(QString::fromStdString(dir + "/env.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        if (why) *why = "no " + dir + "/env.json (scripts/test-stack start)";
        return std::nullopt;
    }
    // Malformed JSON gives an empty object, which ends at the check for addresses and users below.
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject env = state.value("env").toObject();
    stack_env stack;
    stack.dir = dir;
    // Stacks from before the second store name none: Swift.
    stack.store = text_of(env, "ZELVO_STACK_STORE");
    if (stack.store.empty()) stack.store = "swift";
    stack.auth_url = text_of(env, "ZELVO_STACK_AUTH_URL");
    stack.account_url = text_of(env, "ZELVO_STACK_ACCOUNT_URL");
    stack.proxy_url = text_of(env, "ZELVO_STACK_PROXY_URL");
    stack.tempauth_url = text_of(env, "ZELVO_STACK_TEMPAUTH_URL");
    stack.tenant = text_of(env, "ZELVO_STACK_TENANT");
    stack.users_file = text_of(env, "ZELVO_STACK_USERS_FILE");
    // port() is -1 when the URL names no port, and the check below then refuses the stack.
    stack.proxy_port = QUrl(QString::fromStdString(stack.proxy_url)).port();
    stack.memcached_port = state.value("ports").toObject().value("memcached").toInt();
    stack.listing_limit = std::atoi(text_of(env, "ZELVO_STACK_LISTING_LIMIT").c_str());
    // Numbers must run from 1 without a gap: with users 1, 2 and 4, the empty email at 3 ends the
    // loop and 4 is not read.
    for (int i = 1;; ++i) {
        const std::string n = std::to_string(i);
        stack_user user{text_of(env, ("ZELVO_STACK_USER" + n).c_str()),
                        text_of(env, ("ZELVO_STACK_PASSWORD" + n).c_str()),
                        text_of(env, ("ZELVO_STACK_CONTAINER" + n).c_str()),
                        text_of(env, ("ZELVO_STACK_STORAGE_URL" + n).c_str()),
                        text_of(env, ("ZELVO_STACK_TEMPAUTH_USER" + n).c_str()),
                        text_of(env, ("ZELVO_STACK_TEMPAUTH_KEY" + n).c_str())};
        if (user.email.empty()) break;
        stack.users.push_back(user);
    }
    if (stack.users.size() < 2 || stack.auth_url.empty() || stack.proxy_port <= 0 || stack.listing_limit <= 0) {
        if (why) *why = dir + "/env.json lacks the stack's addresses or users";
        return std::nullopt;
    }
    if (!port_answers(stack.proxy_port)) {
        if (why) *why = "the object store at " + stack.proxy_url + " does not answer";
        return std::nullopt;
    }
    return stack;
}

std::optional<stack_user> user_in_users_file(const stack_env& stack, const std::string& email) {
    QFile file(QString::fromStdString(stack.users_file));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject u = entry.toObject();
        if (text_of(u, "email") != email) continue;
        return stack_user{email, text_of(u, "password"), text_of(u, "container"), text_of(u, "storage_url"),
                          text_of(u, "tempauth_user"), text_of(u, "tempauth_key")};
    }
    return std::nullopt;
}

// The reason is declared first because the stack's one-time initialiser writes to it. A stack
// started after a failed first call stays unseen by this process.
const std::optional<stack_env>& current_stack(std::string* why) {
    static std::string reason;
    static const std::optional<stack_env> stack = load_stack_env(&reason);
    if (why) *why = reason;
    return stack;
}

// Unset, empty and "0" mean no; any other text, "false" included, means yes.
bool stack_required() {
    const char* value = std::getenv("ZELVO_INTEGRATION_REQUIRED");
    return value && *value && std::string(value) != "0";
}

}  // namespace qv::test
