// The store's token expires while the client stays signed in: each kind of
// request is refused once, the client takes a new token with the sign-in's
// token request and goes on. A token is made to expire as tempauth expires
// one: its record leaves the store's token cache (memcached), after which the
// store answers 401 to it and the next token request hands out a new one.
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

#include "net/openstack_session.h"
#include "services_fixture.h"

namespace qv::test {
namespace {

// Drops the token's record from the store's token cache; true when it was there.
bool expire_token(const stack_env& stack, const std::string& token) {
    const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString("AUTH_/token/" + token),
                                                    QCryptographicHash::Md5)
                               .toHex();
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(stack.memcached_port));
    if (!socket.waitForConnected(5000)) return false;
    socket.write("delete " + key + "\r\n");
    QByteArray answer;
    while (!answer.endsWith("\r\n") && socket.waitForReadyRead(5000)) answer += socket.readAll();
    return answer == "DELETED\r\n";
}

// Asks the stack's token endpoint a test path of its own (/_stack/...);
// the body of a 200 answer, nothing for any other.
std::optional<QByteArray> ask_token_endpoint(const stack_env& stack, const QByteArray& method,
                                             const QByteArray& path) {
    const QUrl auth(QString::fromStdString(stack.auth_url));
    QTcpSocket socket;
    socket.connectToHost(auth.host(), static_cast<quint16>(auth.port()));
    if (!socket.waitForConnected(5000)) return std::nullopt;
    socket.write(method + " " + path + " HTTP/1.1\r\nHost: " + auth.host().toUtf8() +
                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000)) answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 200") && !answer.startsWith("HTTP/1.0 200")) return std::nullopt;
    const int body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// Makes the stack's token endpoint answer the next token request alone with
// `status` (a switch of the test stack); true when the endpoint took it.
bool fail_next_token_request(const stack_env& stack, int status) {
    return ask_token_endpoint(stack, "POST", "/_stack/fail-next-token?status=" + QByteArray::number(status))
        .has_value();
}

// Makes every token the endpoint hands out from now on expire that many
// seconds later (0: as usual); true when the endpoint took it.
bool set_token_life(const stack_env& stack, double seconds) {
    return ask_token_endpoint(stack, "POST", "/_stack/token-life?seconds=" + QByteArray::number(seconds)).has_value();
}

// The token requests the endpoint has answered, of those it keeps a record of.
int token_requests_answered(const stack_env& stack) {
    const std::optional<QByteArray> record = ask_token_endpoint(stack, "GET", "/_stack/requests");
    if (!record) return -1;
    int count = 0;
    for (const QJsonValue& request : QJsonDocument::fromJson(*record).array()) {
        const QJsonObject r = request.toObject();
        count += r.value("method").toString() == "POST" && r.value("path").toString().endsWith("/tokens");
    }
    return count;
}

class services_token : public services_against_stack {
protected:
    void SetUp() override {
        services_against_stack::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // radosgw's tokens are signed, not kept: none can be made to expire
        // alone before its time.
        ZELVO_SKIP_UNLESS_SWIFT(*stack_, "a token is expired through the Swift store's token cache (memcached)");
        ASSERT_GT(stack_->memcached_port, 0);
        top_ = unique_prefix("token");
        top_.pop_back();
        server_store server(*stack_, alice());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            ASSERT_EQ(server.put(top_ + "/" + name, patterned_bytes(2000, 7)).status, 201) << name;
        used_ = true;
    }
    void TearDown() override {
        if (token_life_ > 0) {
            // The tokens handed out meanwhile still expire: the clean-up's
            // login waits for a token of the usual life.
            EXPECT_TRUE(set_token_life(*stack_, 0));
            std::this_thread::sleep_for(std::chrono::duration<double>(token_life_) + 500ms);
        }
        if (used_) {
            // A login of its own: the token the fixture had may be expired.
            server_store server(*stack_, alice());
            EXPECT_TRUE(server.remove_all(top_ + "/"));
        }
        services_against_stack::TearDown();
    }

    const stack_user& alice() const { return stack_->users[0]; }
    std::string session_token() {
        return on_model<std::string>([](model& m) { return m.object_session() ? m.object_session()->token() : ""; })
            .value_or("");
    }
    // Expires the client's token and checks that the store refuses it now.
    void expire_client_token() {
        const std::string token = session_token();
        ASSERT_FALSE(token.empty());
        ASSERT_TRUE(expire_token(*stack_, token));
        server_store fresh(*stack_, alice());  // a new login: a new token
        ASSERT_NE(fresh.token(), token);
        expired_.push_back(token);
    }
    // The file's state in the tree, on the model thread; nullopt when missing.
    std::function<bool(model&)> in_state(const std::string& path, std::optional<FileState> state) {
        return [path, state](model& m) {
            const int file = find_file(*m.tree(), path);
            const std::optional<FileState> now =
                file < 0 ? std::nullopt : std::optional<FileState>(m.tree()->file_file_state(file));
            return now == state;
        };
    }
    std::vector<std::string> names() {
        server_store server(*stack_, alice());
        return server.names(top_ + "/");
    }

    // Downloads a folder of `count` files of `size` bytes, put in the folder
    // `name` before the sign-in, while every token lives `life_seconds`:
    // every file arrives, with one token request per expiry.
    void download_outlasting_tokens(const std::string& name, int count, int size, double life_seconds) {
        const std::string folder = top_ + "/" + name;
        {
            server_store server(*stack_, alice());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(server.put(folder + "/f" + std::to_string(i), patterned_bytes(size, i)).status, 201) << i;
        }
        ASSERT_TRUE(set_token_life(*stack_, life_seconds));
        token_life_ = life_seconds;
        const int token_requests_before = token_requests_answered(*stack_);
        ASSERT_GE(token_requests_before, 0);
        ASSERT_EQ(login(alice(), false), "");
        ASSERT_TRUE(settle([&](model& m) { return m.tree()->dir_from_path(folder) >= 0; }, 120s));
        const int id = folder_id(folder);
        const auto started = std::chrono::steady_clock::now();
        // Started on the model thread before the wait, so that the wait sees it run.
        ASSERT_TRUE(on_model<bool>([id](model& m) {
            m.schedule_batch_download({id}, {});
            return m.net_operation_count() > 0;
        }).value_or(false));
        const auto in_state_count = [&](model& m, FileState state) {
            int n = 0;
            for (int i = 0; i < count; ++i) {
                const int f = find_file(*m.tree(), folder + "/f" + std::to_string(i));
                n += f >= 0 && m.tree()->file_file_state(f) == state;
            }
            return n;
        };
        EXPECT_TRUE(settle([&](model& m) { return in_state_count(m, FileState::downloading) == 0; }, 300s));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(on_model<int>([&](model& m) { return in_state_count(m, FileState::downloaded); }).value_or(-1),
                  count);
        const int renewals = token_requests_answered(*stack_) - token_requests_before - 1;  // less the sign-in's
        std::cout << "batch of " << count << " in " << seconds << " s, " << renewals << " renewals\n";
        EXPECT_GE(renewals, 1) << "the batch outlasted no token";
        EXPECT_LE(renewals, static_cast<int>(seconds / life_seconds) + 1) << "one token request per expiry";
    }

    std::string top_;
    bool used_ = false;
    double token_life_ = 0;  // seconds, when the test set one
    std::vector<std::string> expired_;
};

TEST_F(services_token, each_kind_of_request_renews_an_expired_token_and_goes_on) {
    ASSERT_EQ(login(alice(), false), "");
    ASSERT_TRUE(settle([this](model& m) { return m.tree()->dir_from_path(top_) >= 0; }, 120s));
    const int top = folder_id(top_);

    // A listing: an object changed meanwhile shows its new size.
    {
        server_store server(*stack_, alice());
        ASSERT_EQ(server.put(top_ + "/b.txt", patterned_bytes(10, 8)).status, 201);
    }
    expire_client_token();
    if (HasFatalFailure()) return;
    services_->enqueue([top](model& m) { m.load_fresh_folder(top); });
    EXPECT_TRUE(settle([this](model& m) { return m.tree()->file_size(find_file(*m.tree(), top_ + "/b.txt")) == 10; },
                       60s))
        << "listing";

    expire_client_token();
    if (HasFatalFailure()) return;
    services_->schedule_batch_download({}, {file_id(top_ + "/a.txt")});
    EXPECT_TRUE(settle(in_state(top_ + "/a.txt", FileState::downloaded), 60s)) << "download";

    expire_client_token();
    if (HasFatalFailure()) return;
    const std::string local = data_.file("new.txt");
    ASSERT_TRUE(write_bytes(local, patterned_bytes(3000, 9)));
    services_->file_upload(top, "new.txt", local, {});
    EXPECT_TRUE(settle(in_state(top_ + "/new.txt", FileState::downloaded), 60s)) << "upload";

    expire_client_token();
    if (HasFatalFailure()) return;
    services_->schedule_batch_delete({}, {file_id(top_ + "/b.txt")});
    const auto gone = in_state(top_ + "/b.txt", std::nullopt), removed = in_state(top_ + "/b.txt", FileState::removed);
    EXPECT_TRUE(settle([&](model& m) { return gone(m) || removed(m); }, 60s)) << "delete";

    expire_client_token();
    if (HasFatalFailure()) return;
    auto renamed = make_box<file_rename_result>();
    services_->file_rename(file_id(top_ + "/c.txt"), "d.txt", [renamed](file_rename_result r) { renamed->set(r); });
    EXPECT_EQ(renamed->wait().value_or(file_rename_result::failed), file_rename_result::ok);
    EXPECT_TRUE(settle(in_state(top_ + "/d.txt", FileState::remote), 60s)) << "rename";

    const std::vector<std::string> held = names();
    const std::vector<std::string> expected = {top_ + "/a.txt", top_ + "/d.txt", top_ + "/new.txt"};
    EXPECT_EQ(held, expected);
    const std::string now = session_token();
    for (const std::string& old : expired_) EXPECT_NE(now, old);
}

// A busy token endpoint (429) fails the request that waited for that
// renewal; the next refused request renews again.
TEST_F(services_token, a_busy_token_endpoint_fails_one_renewal_and_the_next_refused_request_renews) {
    ASSERT_EQ(login(alice(), false), "");
    ASSERT_TRUE(settle([this](model& m) { return m.tree()->dir_from_path(top_) >= 0; }, 120s));

    expire_client_token();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fail_next_token_request(*stack_, 429));
    // Started on the model thread before the wait, so that the wait sees it run.
    const int a = file_id(top_ + "/a.txt");
    ASSERT_TRUE(on_model<bool>([a](model& m) {
        m.schedule_batch_download({}, {a});
        return m.tree()->file_file_state(a) == FileState::downloading;
    }).value_or(false));
    EXPECT_TRUE(settle(in_state(top_ + "/a.txt", FileState::remote), 60s)) << "the waiting download fails";
    EXPECT_EQ(session_token(), expired_.back());

    services_->schedule_batch_download({}, {file_id(top_ + "/b.txt")});
    EXPECT_TRUE(settle(in_state(top_ + "/b.txt", FileState::downloaded), 60s)) << "renewed again";
    EXPECT_NE(session_token(), expired_.back());
}

// A folder download that outlasts several lives of the store's tokens, its
// transfers waiting in the platform's queue as each token expires: every file
// arrives, with one token request per expiry.
TEST_F(services_token, a_folder_download_outlasting_several_token_lives_downloads_every_file) {
    // Six hundred small objects take from under a second to a few seconds on
    // the local stack: a token of a fifth of a second lives through a
    // fraction of the batch however fast the machine is.
    download_outlasting_tokens("many", 600, 600, 0.2);
}

// Files of a mebibyte, their transfers handed to the network layer at once:
// half of them wait there behind the running downloads, with the token they
// read when they were handed over, and a token of a twentieth of a second
// (the shortest the token endpoint hands out) expires while they wait.
TEST_F(services_token, transfers_queued_behind_running_downloads_outlast_their_token_and_arrive) {
    download_outlasting_tokens("large", 60, 1 << 20, 0.05);
}

// The store's tokens expire under a folder download of several hundred
// files while the identity service fails every token request, with a server
// fault or by closing the connection unanswered. Each renewal is a sign-in
// with the password: the batch costs a few, its downloads after the expiry
// end refused with the failure in the log, and a later download tries one
// renewal of its own. On both stores: the relay in front of the store plays
// the expiry, the one in front of the identity service the failure.
class services_failing_identity : public services_against_stack, public ::testing::WithParamInterface<int> {
protected:
    static constexpr int files = 600;

    void SetUp() override {
        services_against_stack::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        top_ = unique_prefix("failing-identity");
        top_.pop_back();
        server_store server(*stack_, user());
        for (int i = 0; i < files; ++i)
            ASSERT_EQ(server.put(name(i), patterned_bytes(200, static_cast<unsigned>(i))).status, 201) << i;
        used_ = true;
    }
    void TearDown() override {
        if (used_) {
            server_store server(*stack_, user());
            EXPECT_TRUE(server.remove_all(top_ + "/"));
        }
        services_against_stack::TearDown();
    }
    const stack_user& user() const { return stack_->users[0]; }
    std::string name(int i) const { return top_ + "/f" + std::to_string(i); }
    int in_state(FileState state) {
        return on_model<int>([this, state](model& m) {
                   int n = 0;
                   for (int i = 0; i < files; ++i) {
                       const int f = find_file(*m.tree(), name(i));
                       n += f >= 0 && m.tree()->file_file_state(f) == state;
                   }
                   return n;
               })
            .value_or(-1);
    }
    bool download(std::vector<int> folders, std::vector<int> ids) {
        // Started on the model thread before the wait, so that the wait sees
        // it run; a user's operation, as the services start it.
        const bool started = on_model<bool>([folders, ids](model& m) {
                                 if (openstack::session* session = m.object_session()) session->begin_operation();
                                 m.schedule_batch_download(folders, ids);
                                 return m.net_operation_count() > 0;
                             }).value_or(false);
        return started && settle([](model&) { return true; }, 300s);
    }

    std::string top_;
    bool used_ = false;
};

TEST_P(services_failing_identity, tokens_expiring_under_a_batch_cost_a_few_sign_ins_and_the_log_says_why) {
    const int status = GetParam();
    route_through_relay();
    ASSERT_EQ(login(user(), false), "");
    ASSERT_TRUE(settle([this](model& m) { return m.tree()->dir_from_path(top_) >= 0; }, 120s));
    // A refusal takes the store a moment, so the refusals of the batch come
    // over a second or two rather than all at once.
    relay_->expire_tokens_after(40, 20ms);
    token_relay_->fail_requests(status);
    const size_t before = token_relay_->requests();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(download({folder_id(top_)}, {}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const size_t sign_ins = token_relay_->requests() - before;
    // The renewals the client made, each of which logs its failure.
    const std::string why =
        "The store refused its token, and the request for a new one failed (status " + std::to_string(status) + ")";
    const std::string log = services_->platform().log_text();
    size_t renewals = 0;
    for (size_t at = log.find(why); at != std::string::npos; at = log.find(why, at + why.size())) ++renewals;
    std::cout << "batch of " << files << " in " << seconds << " s: " << renewals << " renewals, " << sign_ins
              << " sign-ins reached the identity service, " << relay_->refusals() << " requests refused\n";
    EXPECT_GE(renewals, 1u);
    EXPECT_LE(renewals, size_t{openstack::token_renewal::most_unused_renewals});
    // A token request on a connection the sign-in left open, closed
    // unanswered, is sent once more by the HTTP layer itself.
    EXPECT_GE(sign_ins, renewals);
    EXPECT_LE(sign_ins, renewals + (status == 0 ? 1 : 0));
    const int downloaded = in_state(FileState::downloaded);
    EXPECT_GT(downloaded, 0) << "the downloads before the expiry";
    EXPECT_EQ(in_state(FileState::remote), files - downloaded) << "the rest end refused";

    // A later download tries one renewal of its own, and ends refused too.
    int remote = -1;
    for (int i = 0; i < files && remote < 0; ++i)
        if (state_of(name(i)) == FileState::remote) remote = file_id(name(i));
    ASSERT_GE(remote, 0);
    ASSERT_TRUE(download({}, {remote}));
    EXPECT_EQ(token_relay_->requests() - before, sign_ins + 1);
    EXPECT_EQ(in_state(FileState::downloaded), downloaded);
}

INSTANTIATE_TEST_SUITE_P(answers, services_failing_identity, ::testing::Values(503, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::to_string(info.param) : std::string("connection_closed");
                         });

}  // namespace
}  // namespace qv::test
