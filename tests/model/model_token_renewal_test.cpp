// The object store's token expires while the program stays open: a refused
// request renews it with the sign-in's token request, one at a time, and is
// sent again; only a renewal that fails ends the request as refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <ostream>

#include "model_fixture.h"
#include "net/openstack_session.h"
#include "support/services_stack.h"

namespace qv::test {
namespace {

const char* const user = "ann@example.com";

struct model_token_renewal_test : model_fixture {
    temp_dir local;
    int docs = -1;

    void SetUp() override {
        store.put(user, "docs/a.txt", "alpha");
        store.put(user, "docs/b.txt", "bravo");
        store.put(user, "docs/c.txt", "charlie");
        ASSERT_EQ(sign_in(), "");
        pump();
        docs = m->tree()->dir_from_path("docs");
        ASSERT_GT(docs, 0);
        write_file(local.file("new.txt"), "fresh");
    }

    int file(const std::string& name) const { return m->tree()->file_from_name(docs, name); }
    FileState state(const std::string& name) const { return m->tree()->file_file_state(file(name)); }
    bool stored(const std::string& name) const { return store.containers.at(user).count(name) != 0; }
    bool logged(const std::string& line) const {
        return std::find(os->logged.begin(), os->logged.end(), line) != os->logged.end();
    }
    std::vector<http_call> calls_to(const std::function<bool(const http_call&)>& which, size_t from = 0) const {
        std::vector<http_call> out;
        const auto calls = os->calls();
        for (size_t i = from; i < calls.size(); ++i)
            if (which(calls[i])) out.push_back(calls[i]);
        return out;
    }
    static bool token_request(const http_call& c) { return c.url == auth_url; }
    static bool listing_request(const http_call& c) { return c.url.find("?format=json") != std::string::npos; }
    // The store's requests since `from`, as "<verb> <token>" for each.
    std::vector<std::string> tokens_since(size_t from) const {
        std::vector<std::string> out;
        const auto calls = os->calls();
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].url != auth_url && calls[i].url.rfind(storage_url, 0) == 0)
                out.push_back(calls[i].header("X-Auth-Token"));
        return out;
    }

    struct operation {
        const char* what;
        std::function<void(model&)> start;
        std::function<bool()> done;  // the operation reached the store and the tree
    };
    std::vector<operation> operations() {
        return {
            {"listing", [](model& mm) { mm.load_fresh_folder(0); },
             [this] { return std::find(listener_calls().begin(), listener_calls().end(), "listing failed") ==
                             listener_calls().end(); }},
            {"download", [this](model& mm) { mm.schedule_batch_download({}, {file("a.txt")}); },
             [this] { return state("a.txt") == FileState::downloaded; }},
            {"upload", [this](model& mm) { mm.direct_upload(docs, "new.txt", local.file("new.txt"), {}); },
             [this] { return stored("docs/new.txt") && state("new.txt") != FileState::failed; }},
            {"delete", [this](model& mm) { mm.schedule_batch_delete({}, {file("b.txt")}); },
             [this] { return !stored("docs/b.txt"); }},
            {"rename", [this](model& mm) { mm.file_rename(file("c.txt"), "d.txt", [](file_rename_result) {}); },
             [this] { return stored("docs/d.txt") && !stored("docs/c.txt"); }},
        };
    }
    std::shared_ptr<recording_listener> root_listener = listen(0);
    const std::vector<std::string>& listener_calls() const { return root_listener->calls; }
};

TEST_F(model_token_renewal_test, each_refused_request_is_sent_again_with_a_renewed_token) {
    for (const operation& op : operations()) {
        SCOPED_TRACE(op.what);
        store.expire_tokens();
        const size_t from = os->call_count();
        const size_t token_requests = store.token_requests;
        on_model(op.start);
        EXPECT_TRUE(op.done());
        EXPECT_EQ(store.token_requests, token_requests + 1);
        const std::vector<std::string> tokens = tokens_since(from);
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_NE(tokens.front(), store.token_of(user)) << "the first try went with the expired token";
        EXPECT_EQ(tokens.back(), store.token_of(user));
        EXPECT_EQ(m->object_session()->token(), store.token_of(user));
        EXPECT_EQ(m->net_operation_count(), 0u);
    }
    EXPECT_TRUE(logged("The store refused its token; a new one was taken"));
    for (const std::string& line : os->logged) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(model_token_renewal_test, requests_refused_meanwhile_wait_for_the_one_token_request) {
    store.expire_tokens();
    store.modes["auth"] = http_reply::held;
    const size_t from = os->call_count();
    for (const operation& op : operations()) on_model(op.start);
    ASSERT_EQ(calls_to(token_request).size(), 2u) << "the sign-in's and one renewal";
    EXPECT_EQ(os->pending_count(), 1u) << "every refused request waits for it";
    const auto calls = os->calls();
    const auto renewal = std::find_if(calls.rbegin(), calls.rend(), token_request);
    os->release(static_cast<size_t>(calls.rend() - renewal - 1));
    pump();
    EXPECT_EQ(calls_to(token_request).size(), 2u);
    for (const operation& op : operations()) EXPECT_TRUE(op.done()) << op.what;
    // Each request went once with the expired token, and then again with the
    // new one; nothing else went with the expired token.
    const auto requests = calls_to([](const http_call& c) { return c.url.rfind(storage_url, 0) == 0; }, from);
    const std::string expired = "os-token-ann@example.com";
    std::vector<std::string> refused, sent_again;
    for (const http_call& c : requests)
        (c.header("X-Auth-Token") == expired ? refused : sent_again).push_back(std::to_string(c.verb) + " " + c.url);
    EXPECT_EQ(refused.size(), 5u);
    for (const std::string& request : refused)
        EXPECT_NE(std::find(sent_again.begin(), sent_again.end(), request), sent_again.end()) << request;
    for (const http_call& c : requests) {
        if (c.header("X-Auth-Token") != expired) {
            EXPECT_EQ(c.header("X-Auth-Token"), store.token_of(user));
        }
    }
}

TEST_F(model_token_renewal_test, a_failed_renewal_ends_as_refused_and_is_logged_once) {
    store.add_user(user, "changed elsewhere");
    store.expire_tokens();
    const size_t from = os->call_count();
    for (const operation& op : operations()) on_model(op.start);
    EXPECT_EQ(store.token_requests, 2u) << "a refused token request is not repeated";
    // The folder's listing; the rename's look-up of its new name lists by prefix.
    const auto folder_listing = [](const http_call& c) {
        return listing_request(c) && c.url.find("prefix=") == std::string::npos;
    };
    EXPECT_EQ(calls_to(folder_listing, from).size(), 1u) << "a refused listing is not asked again";
    EXPECT_EQ(std::count(os->logged.begin(), os->logged.end(),
                         "The store refused its token, and the request for a new one failed (status 401)"),
              1);
    EXPECT_NE(std::find(listener_calls().begin(), listener_calls().end(), "listing failed"), listener_calls().end());
    EXPECT_TRUE(logged("Listing of the folder \"\" failed (status 401)"));
    EXPECT_EQ(state("a.txt"), FileState::remote);
    EXPECT_EQ(state("new.txt"), FileState::failed) << "a refused upload stays in the tree";
    EXPECT_TRUE(logged("Upload of \"docs/new.txt\" failed (status 401)"));
    EXPECT_EQ(state("b.txt"), FileState::remote);
    EXPECT_TRUE(stored("docs/b.txt") && stored("docs/c.txt") && !stored("docs/d.txt"));
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_token_renewal_test, a_request_refused_again_with_the_new_token_reports_the_refusal) {
    store.expire_tokens();
    store.failures["object"] = 401;  // the store refuses this object whatever the token
    const size_t from = os->call_count();
    on_model([this](model& mm) { mm.schedule_batch_download({}, {file("a.txt")}); });
    EXPECT_EQ(state("a.txt"), FileState::remote);
    // Alone and with tokens the store takes for nothing, each refusal may be
    // an expiry while it waited: it is renewed up to the cap, not for ever.
    constexpr size_t renewals = openstack::renewing_request<long long>::most_renewals;
    EXPECT_EQ(calls_to([](const http_call& c) { return c.kind == http_call::download; }, from).size(),
              1 + renewals);
    EXPECT_EQ(store.token_requests, 1 + renewals) << "the sign-in's and one per renewal";
    EXPECT_EQ(m->net_operation_count(), 0u);
}

TEST_F(model_token_renewal_test, a_changed_password_is_the_one_a_renewal_sends) {
    http_status answer = http_status::fail;
    on_model([&](model& mm) { mm.change_password("secret", "n3w-secret", [&](http_status s) { answer = s; }); });
    ASSERT_EQ(answer, http_status::ok);
    store.expire_tokens();
    on_model([this](model& mm) { mm.schedule_batch_download({}, {file("a.txt")}); });
    EXPECT_EQ(state("a.txt"), FileState::downloaded);
    EXPECT_NE(calls_to(token_request).back().body.find("n3w-secret"), std::string::npos);
}

TEST_F(model_token_renewal_test, a_request_cancelled_while_it_waits_for_the_renewal_ends_at_once) {
    store.expire_tokens();
    store.modes["auth"] = http_reply::held;
    on_model([this](model& mm) { mm.schedule_batch_download({}, {file("a.txt")}); });
    ASSERT_EQ(os->pending_count(), 1u);
    unsigned long cancelled = 99;
    on_model([&](model& mm) { mm.cancel_networkoperations([&](unsigned long n) { cancelled = n; }); });
    EXPECT_EQ(cancelled, 1u);
    EXPECT_EQ(state("a.txt"), FileState::remote);
    const size_t calls = os->call_count();
    store.modes.erase("auth");
    os->release_all();
    pump();
    EXPECT_EQ(m->net_operation_count(), 0u);
    const auto after = os->calls();
    EXPECT_TRUE(std::none_of(after.begin() + static_cast<long>(calls), after.end(),
                             [](const http_call& c) { return c.kind == http_call::download; }))
        << "a cancelled request is not sent again";
}

// A folder download that waits in the platform's transfer queue for longer
// than a token lives: every file is downloaded, one token request per expiry
// (the last expiry costs none when nothing was sent after it). With more
// slots than a token lives requests, the transfers sent after a renewal all
// go out with its token before any answer, and those the store takes after
// the token's last request are refused.
struct queued_folder {
    int files;
    size_t slots;
    size_t token_life;  // in requests
};

std::ostream& operator<<(std::ostream& out, const queued_folder& q) {
    return out << q.files << " files, " << q.slots << " slots, tokens of " << q.token_life << " requests";
}

struct queued_folder_test : model_token_renewal_test, ::testing::WithParamInterface<queued_folder> {};

TEST_P(queued_folder_test, a_folder_download_outlasting_many_tokens_downloads_every_file) {
    const int files = GetParam().files;
    for (int i = 0; i < files; ++i) store.put(user, "docs/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    sign_out();
    ASSERT_EQ(sign_in(), "");  // the sign-in's listing adds the new files
    docs = m->tree()->dir_from_path("docs");
    ASSERT_GE(file("f" + std::to_string(files - 1) + ".txt"), 0);
    os->set_transfer_slots(GetParam().slots);
    store.token_life_requests = GetParam().token_life;
    const size_t token_requests = store.token_requests;
    on_model([this](model& mm) { mm.schedule_batch_download({docs}, {}); });
    int downloaded = 0;
    for (int i = 0; i < files; ++i) downloaded += state("f" + std::to_string(i) + ".txt") == FileState::downloaded;
    EXPECT_EQ(downloaded, files);
    EXPECT_GE(store.token_expiries, static_cast<size_t>(files) / GetParam().token_life);
    const bool last_expiry_renewed = m->object_session()->token() == store.token_of(user);
    EXPECT_EQ(store.token_requests - token_requests, store.token_expiries - (last_expiry_renewed ? 0 : 1))
        << "one token request per expiry";
    EXPECT_EQ(m->net_operation_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(slots_and_token_lives, queued_folder_test,
                         ::testing::Values(queued_folder{120, 3, 25}, queued_folder{60, 6, 4},
                                           queued_folder{60, 12, 5}, queued_folder{60, 36, 10}),
                         [](const ::testing::TestParamInfo<queued_folder>& info) {
                             return std::to_string(info.param.files) + "_files_" +
                                    std::to_string(info.param.slots) + "_slots_" +
                                    std::to_string(info.param.token_life) + "_requests";
                         });

// Signed in, then the store refuses every request whatever its token while
// the identity service keeps handing out tokens (storage access withdrawn, a
// broken token check); the user's operations reach the model through the
// services facade, as in the program. Each token request is a sign-in with
// the password: once the store has taken none of the last renewals' tokens,
// the rest of the folder's downloads end refused at once, however many are
// still to go out through the slots or one after another; a later
// operation tries one renewal of its own, and works once the store takes
// tokens again.
struct refusing_store {
    int files;
    size_t slots;       // 0: every transfer goes out at once
    bool same_content;  // one cache file: the downloads go one after another
};

std::ostream& operator<<(std::ostream& out, const refusing_store& r) {
    return out << r.files << " files, " << r.slots << " slots" << (r.same_content ? ", one content" : "");
}

// A folder "docs" of `files` files ("docs/f0", ...) on the store, signed in
// through the services facade; the store's requests answered 401 counted.
template <typename Batch>
struct docs_batch_test : ::testing::TestWithParam<Batch> {
    services_stack stack{/*logging=*/true};
    std::atomic<size_t> refused{0};  // store requests answered 401
    int docs = -1;

    int files() const { return this->GetParam().files; }
    void SetUp() override {
        for (int i = 0; i < files(); ++i)
            stack.store.put(services_stack::user, name(i),
                            this->GetParam().same_content ? "same" : "content of " + name(i));
        ASSERT_TRUE(stack.sign_in());
        ASSERT_TRUE(stack.ask_model([this](model& m) {
            docs = m.tree()->dir_from_path("docs");
            return docs > 0;
        }));
        stack.os->set_handler([this](const http_call& call) {
            http_reply reply = stack.store.answer(call);
            refused += reply.status == 401 && call.url.rfind(services_stack::storage_url, 0) == 0;
            return reply;
        });
        if (this->GetParam().slots) stack.os->set_transfer_slots(this->GetParam().slots);
    }
    static std::string name(int i) { return "docs/f" + std::to_string(i); }
    int file(int i) {
        int id = -1;
        EXPECT_TRUE(stack.ask_model([&](model& m) {
            id = m.tree()->file_from_name(docs, "f" + std::to_string(i));
            return id >= 0;
        }));
        return id;
    }
    int in_state(FileState state) {
        int n = 0;
        EXPECT_TRUE(stack.ask_model([&](model& m) {
            for (int i = 0; i < files(); ++i)
                n += m.tree()->file_file_state(m.tree()->file_from_name(docs, "f" + std::to_string(i))) == state;
            return true;
        }));
        return n;
    }
    void download(std::vector<int> folders, std::vector<int> files) {
        stack.services->schedule_batch_download(std::move(folders), std::move(files));
        ASSERT_TRUE(stack.settle());
    }
};

struct refusing_store_test : docs_batch_test<refusing_store> {
    void refuse_everything(bool refuse) {
        for (const char* kind : {"list", "object", "head"}) {
            if (refuse) {
                stack.store.failures[kind] = 401;
            } else {
                stack.store.failures.erase(kind);
            }
        }
    }
};

TEST_P(refusing_store_test, token_requests_stay_bounded_however_many_downloads_are_refused) {
    const int files = this->files();
    refuse_everything(true);
    const size_t token_requests = stack.store.token_requests;
    download({docs}, {});
    EXPECT_EQ(in_state(FileState::remote), files) << "every download ends refused";
    EXPECT_EQ(stack.os->queued_transfers(), 0u);
    const size_t batch_requests = stack.store.token_requests - token_requests;
    RecordProperty("token_requests", static_cast<int>(batch_requests));
    RecordProperty("refused_store_requests", static_cast<int>(refused));
    EXPECT_LE(batch_requests, size_t{openstack::token_renewal::most_unused_renewals})
        << files << " files: " << batch_requests << " token requests, " << refused << " refused store requests";
    // Each download goes out once; those out at a renewal (the ones in the
    // slots, and as many sent while they waited) go again with its token.
    const size_t out_at_once = GetParam().slots ? 2 * GetParam().slots : static_cast<size_t>(files);
    EXPECT_LE(refused, static_cast<size_t>(files) + batch_requests * out_at_once)
        << refused << " refused store requests";

    // A later operation tries one renewal of its own before it ends refused.
    download({}, {file(0)});
    EXPECT_EQ(in_state(FileState::remote), files);
    EXPECT_EQ(stack.store.token_requests - token_requests, batch_requests + 1);

    // The store takes tokens again, the session's has expired meanwhile: the
    // next operation renews it and works.
    refuse_everything(false);
    stack.store.expire_tokens();
    download({}, {file(1)});
    EXPECT_EQ(in_state(FileState::downloaded), 1);
    EXPECT_EQ(stack.store.token_requests - token_requests, batch_requests + 2);
    // A token the store takes ends the stop: an expiry under the folder's
    // download costs one token request, and every file comes.
    stack.store.expire_tokens();
    download({docs}, {});
    EXPECT_EQ(in_state(FileState::downloaded), files);
    EXPECT_EQ(stack.store.token_requests - token_requests, batch_requests + 3);
}

INSTANTIATE_TEST_SUITE_P(files_and_slots, refusing_store_test,
                         ::testing::Values(refusing_store{20, 0, false}, refusing_store{20, 0, true},
                                           refusing_store{300, 0, false}, refusing_store{300, 6, false},
                                           refusing_store{1000, 6, false}),
                         [](const ::testing::TestParamInfo<refusing_store>& info) {
                             return std::to_string(info.param.files) + "_files_" +
                                    (info.param.slots ? std::to_string(info.param.slots) + "_slots" : "at_once") +
                                    (info.param.same_content ? "_one_content" : "");
                         });

// The store's tokens expire under a folder's download while the identity
// service fails every token request (a server fault, or the connection
// closed without an answer). Each failed renewal was a sign-in with the
// password, and counts as one whose token the store took for nothing: the
// batch costs at most as many sign-ins as a refusing store's, the rest of
// its downloads end refused, the log saying why; a later operation tries
// one renewal of its own, and works once the identity service answers again.
struct failing_identity {
    const char* what;
    int status;  // of every token request
    int files;
    size_t slots;
    int token_life;  // in store requests
    bool same_content = false;
};

std::ostream& operator<<(std::ostream& out, const failing_identity& f) {
    return out << f.what << ", " << f.files << " files, " << f.slots << " slots";
}

struct failing_identity_test : docs_batch_test<failing_identity> {};

TEST_P(failing_identity_test, sign_ins_stay_bounded_and_the_downloads_end_refused) {
    const failing_identity& p = GetParam();
    stack.store.token_life_requests = static_cast<size_t>(p.token_life);
    stack.store.replies["auth"] = http_reply::with_status(p.status);
    const size_t token_requests = stack.store.token_requests;
    download({docs}, {});
    const size_t batch_sign_ins = stack.store.token_requests - token_requests;
    RecordProperty("sign_ins", static_cast<int>(batch_sign_ins));
    EXPECT_GE(batch_sign_ins, 1u);
    EXPECT_LE(batch_sign_ins, size_t{openstack::token_renewal::most_unused_renewals})
        << p.files << " files: " << batch_sign_ins << " sign-ins, " << refused << " refused store requests";
    const int downloaded = in_state(FileState::downloaded);
    EXPECT_GT(downloaded, 0) << "the downloads before the expiry";
    EXPECT_EQ(in_state(FileState::remote), p.files - downloaded) << "the rest end refused";
    EXPECT_EQ(stack.os->queued_transfers(), 0u);
    const std::string why =
        "The store refused its token, and the request for a new one failed (status " + std::to_string(p.status) + ")";
    EXPECT_EQ(static_cast<size_t>(std::count(stack.os->logged.begin(), stack.os->logged.end(), why)), batch_sign_ins);

    // A later operation tries one renewal of its own before it ends refused.
    int still_remote = -1;
    ASSERT_TRUE(stack.ask_model([&](model& m) {
        for (int i = 0; i < p.files && still_remote < 0; ++i)
            if (m.tree()->file_file_state(m.tree()->file_from_name(docs, "f" + std::to_string(i))) == FileState::remote)
                still_remote = m.tree()->file_from_name(docs, "f" + std::to_string(i));
        return still_remote >= 0;
    }));
    download({}, {still_remote});
    EXPECT_EQ(stack.store.token_requests - token_requests, batch_sign_ins + 1);
    EXPECT_EQ(in_state(FileState::downloaded), downloaded);

    // The identity service answers again: the next operation renews and the
    // rest of the folder comes.
    stack.store.replies.erase("auth");
    stack.store.token_life_requests = 0;
    download({docs}, {});
    EXPECT_EQ(in_state(FileState::downloaded), p.files);
    EXPECT_EQ(stack.store.token_requests - token_requests, batch_sign_ins + 2);
}

INSTANTIATE_TEST_SUITE_P(
    answers_files_and_slots, failing_identity_test,
    ::testing::Values(failing_identity{"503", 503, 300, 2, 40}, failing_identity{"no_answer", 0, 300, 2, 40},
                      failing_identity{"503", 503, 600, 6, 40}, failing_identity{"no_answer", 0, 600, 6, 40}),
    [](const ::testing::TestParamInfo<failing_identity>& info) {
        return std::string(info.param.what) + "_" + std::to_string(info.param.files) + "_files_" +
               (info.param.slots ? std::to_string(info.param.slots) + "_slots" : "at_once");
    });

// What the token request of a renewal answers, and whether that ends the
// renewals of the session: only a refusal of the credentials does; a busy or
// slow identity service, no answer or a server fault fails the requests that
// waited, and the next refused request asks again.
struct renewal_answer {
    const char* what;
    http_reply reply;
    bool gives_up;
};

std::ostream& operator<<(std::ostream& out, const renewal_answer& a) { return out << a.what; }

struct renewal_answer_test : model_token_renewal_test, ::testing::WithParamInterface<renewal_answer> {};

TEST_P(renewal_answer_test, only_a_refusal_of_the_credentials_ends_the_renewals) {
    store.expire_tokens();
    store.replies["auth"] = GetParam().reply;
    on_model([this](model& mm) { mm.schedule_batch_download({}, {file("a.txt")}); });
    EXPECT_EQ(state("a.txt"), FileState::remote) << "the request that waited for the renewal fails";
    EXPECT_EQ(store.token_requests, 2u);
    store.replies.erase("auth");
    on_model([this](model& mm) { mm.schedule_batch_download({}, {file("b.txt")}); });
    if (GetParam().gives_up) {
        EXPECT_EQ(store.token_requests, 2u) << "refused credentials are not sent again";
        EXPECT_EQ(state("b.txt"), FileState::remote);
    } else {
        EXPECT_EQ(store.token_requests, 3u) << "the next refused request renews again";
        EXPECT_EQ(state("b.txt"), FileState::downloaded);
        EXPECT_EQ(m->object_session()->token(), store.token_of(user));
    }
    EXPECT_EQ(m->net_operation_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    answers, renewal_answer_test,
    ::testing::Values(renewal_answer{"408", http_reply::with_status(408), false},
                      renewal_answer{"429", http_reply::with_status(429), false},
                      renewal_answer{"500", http_reply::with_status(500), false},
                      renewal_answer{"503", http_reply::with_status(503), false},
                      renewal_answer{"no_answer", http_reply::with_status(0), false},
                      renewal_answer{"401", http_reply::with_status(401), true},
                      renewal_answer{"403", http_reply::with_status(403), true},
                      renewal_answer{"reply_without_token", http_reply::ok("{}"), true}),
    [](const ::testing::TestParamInfo<renewal_answer>& info) { return std::string(info.param.what); });

TEST_F(model_token_renewal_test, a_password_changed_while_a_renewal_runs_renews_the_waiting_requests_with_it) {
    store.expire_tokens();
    // The renewal is refused, as the identity service refuses the old
    // password once the change has gone through; its answer is held until then.
    store.replies["auth"] = http_reply::held_reply(401);
    on_model([this](model& mm) { mm.schedule_batch_download({}, {file("a.txt")}); });
    ASSERT_EQ(calls_to(token_request).size(), 2u) << "the sign-in's and the renewal with the old password";
    store.replies.erase("auth");
    const auto calls = os->calls();
    const size_t renewal = static_cast<size_t>(
        std::find_if(calls.rbegin(), calls.rend(), token_request).base() - calls.begin() - 1);
    http_status answer = http_status::fail;
    on_model([&](model& mm) { mm.change_password("secret", "n3w-secret", [&](http_status s) { answer = s; }); });
    ASSERT_EQ(answer, http_status::ok);
    os->release(renewal);
    pump();
    const auto token_requests = calls_to(token_request);
    ASSERT_EQ(token_requests.size(), 3u);
    EXPECT_NE(token_requests.back().body.find("n3w-secret"), std::string::npos);
    EXPECT_EQ(state("a.txt"), FileState::downloaded);
    EXPECT_EQ(m->net_operation_count(), 0u);
}

}  // namespace
}  // namespace qv::test
