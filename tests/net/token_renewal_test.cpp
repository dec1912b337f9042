// Tokens that expire while a long batch waits in the platform's transfer
// queue: each request goes out with the token current when the platform
// sends it, and a refusal of a token that has expired meanwhile is renewed
// once for all the requests it meets, whatever their earlier refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/openstack_session.h"
#include "platform/device_platform.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using openstack::session;

const std::string user = "ann@example.com";
constexpr const char* auth_url = "https://auth.test/v2.0/tokens";

struct token_renewal_test : ::testing::Test {
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};
    test::fake_object_store store{auth_url, "https://accounts.test", "https://store.test/v1/AUTH_1"};
    std::unique_ptr<session> s;

    void SetUp() override {
        store.serve(*os);
        store.add_user(user, "pw");
        auto t = session::connect(platform, user, "pw", "Storage", auth_url,
                                  [this](std::unique_ptr<session> made) { s = std::move(made); });
        os->pump();
        ASSERT_TRUE(s);
        store.token_requests = 0;
    }

    struct outcome {
        int status = -1;
        int calls = 0;
    };
    std::vector<outcome> outcomes;
    std::vector<std::shared_ptr<CancellationToken>> tokens;

    // Hands `count` downloads and as many uploads to the platform at once,
    // in turns, and pumps until every one has answered.
    void run_batch(int count) {
        outcomes.assign(2 * static_cast<size_t>(count), {});
        for (int i = 0; i < count; ++i) {
            const std::string name = "o" + std::to_string(i);
            store.put(user, "down/" + name, "bytes of " + name);
            test::write_file(dir.file("up-" + name), "up " + name);
        }
        for (int i = 0; i < count; ++i) {
            const std::string name = "o" + std::to_string(i);
            outcome* down = &outcomes[2 * static_cast<size_t>(i)];
            outcome* up = &outcomes[2 * static_cast<size_t>(i) + 1];
            tokens.push_back(s->download_file("down/" + name, dir.file("down-" + name), -1, {}, nullptr,
                                              [down](int status, long long, content_hash, bool) {
                                                  down->status = status;
                                                  ++down->calls;
                                              }));
            tokens.push_back(s->upload_file("up/" + name, dir.file("up-" + name), {}, "", nullptr,
                                            [up](int status, long long, content_hash) {
                                                up->status = status;
                                                ++up->calls;
                                            }));
        }
        os->pump();
    }
    int answered_with(int status) const {
        int n = 0;
        for (const outcome& o : outcomes) n += o.calls == 1 && o.status == status;
        return n;
    }
};

TEST_F(token_renewal_test, a_batch_outlasting_many_tokens_completes_with_one_token_request_per_expiry) {
    os->set_transfer_slots(4);
    store.token_life_requests = 29;  // the last expiry comes before the batch's end
    size_t refusals = 0;
    os->set_handler([&](const test::http_call& call) {
        test::http_reply reply = store.answer(call);
        refusals += reply.status == 401;
        return reply;
    });
    run_batch(150);
    EXPECT_EQ(os->queued_transfers(), 0u);
    EXPECT_EQ(answered_with(200), 150);
    EXPECT_EQ(answered_with(201), 150);
    EXPECT_GE(store.token_expiries, 9u);
    EXPECT_EQ(store.token_requests, store.token_expiries) << "one renewal per expiry";
    EXPECT_EQ(s->token(), store.token_of(user));
    // Only those sent between an expiry and its renewal's answer went out
    // with an expired token: the ones in the slots then, and as many sent
    // as those were refused.
    EXPECT_LE(refusals, 2 * 4 * store.token_expiries);
}

// A store that refuses one object whatever the token while it takes every
// other request: that request ends refused after a few renewals, not after
// as many as the batch lasts.
TEST_F(token_renewal_test, a_request_refused_whatever_its_token_ends_refused_while_the_batch_goes_on) {
    os->set_transfer_slots(4);
    const std::string refused_url = store.storage_url + "/ann%40example.com/down/o3";
    size_t sends_of_refused = 0;
    os->set_handler([&](const test::http_call& call) {
        if (call.url != refused_url) return store.answer(call);
        ++sends_of_refused;
        return test::http_reply::with_status(401);
    });
    run_batch(150);
    EXPECT_EQ(outcomes[6].calls, 1);
    EXPECT_EQ(outcomes[6].status, 401);
    EXPECT_EQ(answered_with(200), 149);
    EXPECT_EQ(answered_with(201), 150);
    EXPECT_GE(sends_of_refused, 2u);
    EXPECT_LE(sends_of_refused, 1u + openstack::renewing_request<long long>::most_renewals);
    EXPECT_EQ(store.token_requests, sends_of_refused - 1);
}

}  // namespace
}  // namespace qv
