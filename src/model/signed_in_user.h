// Who is signed in: the user, whether that sign-in stored the password, the
// object-store and account sessions, and the serial that moves at every
// sign-in and sign-out (an operation of one sign-in holds the serial it began
// with and is superseded once they differ). The sign-in chain fills it step
// by step; sign-out empties it.
//
// Threads: model thread only, like the model that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

namespace openstack {
class session;
}
class zelvo_session;

class signed_in_user {
public:
    signed_in_user();
    ~signed_in_user();
    signed_in_user(const signed_in_user&) = delete;
    signed_in_user& operator=(const signed_in_user&) = delete;

    uint64_t serial() const { return serial_; }
    // Empty while nobody is signed in.
    const std::string& user() const { return user_; }
    bool password_remembered() const { return password_remembered_; }
    // Null while signed out: an edit or a listing then sends nothing.
    openstack::session* object_session() const { return object_session_.get(); }
    // Null also when the account service refused the sign-in.
    zelvo_session* account_session() const { return account_session_.get(); }

private:
    // Written by the sign-in chain alone, and emptied by the model's sign-out.
    friend class sign_in_chain;
    friend class model;

    // A new sign-in begins: moves the serial and returns it.
    uint64_t begin();
    // The object store gave a session for the user (any earlier one is destroyed).
    void connected(const std::string& user, bool password_remembered, std::unique_ptr<openstack::session> session);
    // The account service answered; null when it refused.
    void account_connected(std::unique_ptr<zelvo_session> session);
    // The sign-in failed after its sessions came: nobody is signed in.
    void failed();
    // Sign-out: the serial moves and nobody is signed in.
    void signed_out();

    uint64_t serial_ = 0;
    std::string user_;
    bool password_remembered_ = false;
    std::unique_ptr<openstack::session> object_session_;
    std::unique_ptr<zelvo_session> account_session_;
};

}  // namespace qv
