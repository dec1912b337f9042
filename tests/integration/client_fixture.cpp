/*
 * Gives the integration tests their inputs and their sign-in: encoded object paths, reproducible
 * file contents, whole-file reads and writes, fresh name prefixes, and a blocking wrapper around
 * the session's asynchronous connect.
 */
#include "client_fixture.h"

#include <chrono>
#include <fstream>

#include <QFile>

#include "directory.h"

namespace qv::test {

std::string encoded_path(const std::string& plain) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t slash = plain.find('/', pos);
        // Encodes name by name so that the slashes themselves stay plain; the last name has no
        // slash after it and runs to the end of the string.
        out += url_encode(plain.substr(pos, slash == std::string::npos ? slash : slash - pos));
        if (slash == std::string::npos) return out;
        out += '/';
        pos = slash + 1;
    }
}

QByteArray patterned_bytes(size_t size, unsigned seed) {
    QByteArray bytes(static_cast<int>(size), '\0');
    // A xorshift generator: the same seed gives the same bytes on every run. The state must not
    // start at 0, which the shifts and xors would keep at 0.
    uint32_t state = 2463534242u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[static_cast<int>(i)] = static_cast<char>(state & 0xff);
    }
    return bytes;
}

bool write_bytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray read_bytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that can't be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string unique_prefix(const std::string& what) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return "it-" + what + "-" + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) +
           "/";
}

std::unique_ptr<openstack::session> connect_object_store(plat& platform, const stack_env& stack,
                                                         const stack_user& user, const std::string& auth_url) {
    // The callback shares ownership of the box, so a reply that comes after the wait gave up still
    // has somewhere to go.
    auto result = make_box<std::unique_ptr<openstack::session>>();
    auto token = openstack::session::connect(platform, user.email, user.password, stack.tenant,
                                             auth_url.empty() ? stack.auth_url : auth_url,
                                             [result](std::unique_ptr<openstack::session> s) { result->set(std::move(s)); });
    auto session = result->wait();
    return session ? std::move(*session) : nullptr;
}

}  // namespace qv::test
