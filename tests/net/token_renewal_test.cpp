// Tokens that expire while a long batch waits in the platform's transfer
// queue: each request goes out with the token current when the platform
// sends it, and a refusal of a token that has expired meanwhile is renewed
// once for all the requests it meets, whatever their earlier refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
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

// A store that refuses every request whatever the token: the requests share
// each renewal, and they all end refused after as many as one request may
// wait for.
TEST_F(token_renewal_test, requests_refused_whatever_their_token_end_refused_after_the_shared_renewals) {
    store.failures["object"] = 401;
    run_batch(10);
    EXPECT_EQ(answered_with(401), 20);
    EXPECT_EQ(store.token_requests, size_t{openstack::renewing_request<long long>::most_renewals});
}

// A folder's downloads handed over at once while more transfers run than a
// token lives requests: after each renewal the transfers in the slots all
// go out with the new token before any answer has come, and the store
// refuses those it takes after the token's last request. Each is renewed
// and sent again; every expiry costs one token request, the last one none
// when nothing was sent after it.
struct queued_downloads {
    size_t slots;
    size_t token_life;  // in requests
};

std::ostream& operator<<(std::ostream& out, const queued_downloads& q) {
    return out << q.slots << " slots, tokens of " << q.token_life << " requests";
}

struct queued_downloads_test : token_renewal_test, ::testing::WithParamInterface<queued_downloads> {};

TEST_P(queued_downloads_test, every_download_completes_with_one_token_request_per_expiry) {
    constexpr int files = 60;
    os->set_transfer_slots(GetParam().slots);
    store.token_life_requests = GetParam().token_life;
    std::vector<int> statuses(files, -1);
    for (int i = 0; i < files; ++i) {
        const std::string name = "docs/f" + std::to_string(i);
        store.put(user, name, "bytes of " + name);
        tokens.push_back(s->download_file(name, dir.file("f" + std::to_string(i)), -1, {}, nullptr,
                                          [&statuses, i](int status, long long, content_hash, bool) {
                                              statuses[static_cast<size_t>(i)] = status;
                                          }));
    }
    os->pump();
    EXPECT_EQ(os->queued_transfers(), 0u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), files);
    EXPECT_GE(store.token_expiries, files / GetParam().token_life);
    const bool last_expiry_renewed = s->token() == store.token_of(user);
    EXPECT_EQ(store.token_requests, store.token_expiries - (last_expiry_renewed ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(slots_and_token_lives, queued_downloads_test,
                         ::testing::Values(queued_downloads{6, 4}, queued_downloads{12, 5},
                                           queued_downloads{36, 10}),
                         [](const ::testing::TestParamInfo<queued_downloads>& info) {
                             return std::to_string(info.param.slots) + "_slots_" +
                                    std::to_string(info.param.token_life) + "_requests";
                         });

// Renewals that fail (the identity service answers with a fault or not at
// all) count towards the bound as unused ones. The store's late answer to a
// request sent before they failed, with the token then current, may come
// from before the token expired: it leaves the bound in place, where the
// answer to a request sent since ends it.
TEST(token_renewal_bound, failed_renewals_stop_renewing_until_a_request_sent_since_is_taken) {
    using openstack::token_renewal;
    int token_requests = 0;
    auto renewal = std::make_shared<token_renewal>("t0", [&token_requests](token_renewal::answer_function answer) {
        ++token_requests;
        answer(std::string(), false);
        return std::shared_ptr<CancellationToken>();
    });
    const auto refuse = [&renewal] {
        renewal->refused(renewal->current().serial, renewal->operation(), [](bool, bool) {});
    };
    const token_renewal::current_token before_the_failures = renewal->current();
    for (uint64_t i = 0; i < token_renewal::most_unused_renewals; ++i) refuse();
    EXPECT_EQ(token_requests, int{token_renewal::most_unused_renewals});

    renewal->taken(before_the_failures);
    refuse();
    EXPECT_EQ(token_requests, int{token_renewal::most_unused_renewals}) << "a late answer ended the stop";

    renewal->taken(renewal->current());
    refuse();
    EXPECT_EQ(token_requests, int{token_renewal::most_unused_renewals} + 1);
}

}  // namespace
}  // namespace qv
