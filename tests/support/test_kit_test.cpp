// The test kit itself: queues run in their threads' orders, held replies wait for the
// test, and a released token stops delivery.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "support/fake_os_io.h"
#include "support/manual_queue.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// The IO and model queues take the newest task first; the GUI queue runs
// queued calls in posting order, also those posted while one runs.
TEST(manual_queue_test, runs_tasks_in_the_order_of_the_thread_it_stands_for) {
    // Both queues get a, then b, and b posts c while it runs. Newest first takes b, then c, which
    // is by then newer than a, and a last; posting order leaves c behind a and b.
    struct {
        manual_queue::order runs;
        const char* expected;
    } cases[] = {{manual_queue::order::newest_first, "bca"}, {manual_queue::order::posting, "abc"}};
    for (const auto& c : cases) {
        manual_queue queue(c.runs);
        std::string order;
        queue.post([&] { order += "a"; });
        queue.post([&] {
            order += "b";
            queue.post([&] { order += "c"; });
        });
        // The pump also runs the task posted during it, so it counts three although two were
        // waiting when it began.
        EXPECT_EQ(queue.pump(), 3u);
        EXPECT_EQ(order, c.expected);
    }
}

TEST(sha256_test, matches_known_vectors) {
    auto hex = [](const std::array<uint8_t, 32>& d) {
        std::string s;
        // to_hex gives 16 digits, of which the last two are the byte's own. Over 32 bytes that
        // makes the 64 digits compared below.
        for (auto b : d) s += to_hex(b).substr(14);
        return s;
    };
    EXPECT_EQ(hex(sha256(nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(hex(sha256(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length
    // (56 + 1 + 8 = 65), so the padding spills into a second block.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(hex(sha256(reinterpret_cast<const uint8_t*>(two_blocks.data()), two_blocks.size())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The order of the members matters: os is built from dir's path, and being declared later it is
// destroyed first, while its folder still exists.
struct fake_os_io_test : ::testing::Test {
    temp_dir dir;
    fake_os_io os{dir.path()};
};

TEST_F(fake_os_io_test, the_gui_queue_runs_in_posting_order_and_the_io_queue_newest_first) {
    std::string gui, io;
    // The lambdas take c by value because they run in the pump, after the loop variable has gone.
    for (char c : std::string("xyz")) {
        os.gui.post([&gui, c] { gui += c; });
        os.io.post([&io, c] { io += c; });
    }
    os.pump();
    EXPECT_EQ(gui, "xyz");
    EXPECT_EQ(io, "zyx");
}

TEST_F(fake_os_io_test, records_requests_and_delivers_scripted_reply_on_gui_queue) {
    os.script(http_reply::ok("body", {{"X-A", "1"}}));
    // The value -1 stands for "not answered yet"; the check before the pump relies on it to show
    // that http_request did not deliver the reply within the call itself.
    int status = -1;
    std::string body;
    // The token stays in a variable until the reply has been delivered, since releasing it earlier
    // would drop the reply.
    auto token = os.http_request(PUT, "https://h/p", {{"A", "1"}, {"B", "2"}}, "data",
                                 std::make_shared<lambda_http_result>(
                                     [&](int s, const std::vector<Header>&, std::string b) { status = s, body = b; }));
    ASSERT_EQ(os.call_count(), 1u);
    EXPECT_EQ(os.call(0).url, "https://h/p");
    // The header was given as "B", so this lookup also checks that names match without regard to
    // case.
    EXPECT_EQ(os.call(0).header("b"), "2");
    EXPECT_EQ(status, -1);
    os.pump();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "body");
}

TEST_F(fake_os_io_test, held_reply_waits_for_release_and_released_token_drops_it) {
    os.script(http_reply::held_reply(201));
    os.script(http_reply::held_reply(202));
    std::vector<int> statuses;
    auto record = [&] {
        return std::make_shared<lambda_http_result>(
            [&](int s, const std::vector<Header>&, std::string) { statuses.push_back(s); });
    };
    auto kept = os.http_request(GET, "u1", {}, "", record());
    auto dropped = os.http_request(GET, "u2", {}, "", record());
    // This pump would deliver an ordinary scripted reply; a held one must stay back until
    // release_all.
    os.pump();
    EXPECT_TRUE(statuses.empty());
    // The token goes before the replies are released, so 202 must never reach the list although
    // its reply was scripted and released just like 201.
    dropped.reset();
    os.release_all();
    os.pump();
    EXPECT_EQ(statuses, std::vector<int>{201});
}

TEST_F(fake_os_io_test, cancel_delivers_failure_once) {
    os.script(http_reply::never_reply());
    std::vector<int> statuses;
    auto token = os.http_request(GET, "u", {}, "", std::make_shared<lambda_http_result>(
        [&](int s, const std::vector<Header>&, std::string) { statuses.push_back(s); }));
    // The first cancel queues a result with status 0, which the pump delivers. The second must add
    // no other, hence a list of exactly one 0 and no request pending.
    token->cancel();
    token->cancel();
    os.pump();
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_EQ(os.pending_count(), 0u);
}

// With transfer slots, transfers wait unsent: a header's source is read when
// one is sent, one cancelled while it waits fails unsent, one released while
// it waits is dropped, and each delivered reply frees the slot for the next.
TEST_F(fake_os_io_test, transfers_wait_for_a_slot_and_read_their_header_source_when_sent) {
    // Counts its reads in the value it gives, so the header that was sent tells when and how often
    // the source was asked.
    struct counter : header_source {
        int reads = 0;
        std::string value() override { return "v" + std::to_string(++reads); }
    };
    auto source = std::make_shared<counter>();
    os.set_handler([](const http_call&) { return http_reply::ok("x"); });
    os.set_transfer_slots(1);
    std::vector<std::string> answered;
    // The name serves as address, target file and label of the answer. The four transfers share
    // one source, so its count runs across them.
    auto start = [&](const std::string& name) {
        return os.http_download_file("https://h/" + name, dir.file(name), {{"T", "handed over", source}}, 1, "",
                                     std::make_shared<lambda_http_progress_result>(
                                         [](Progress) {}, [&answered, name](int s, const std::vector<Header>&,
                                                                            long long) {
                                             answered.push_back(name + " " + std::to_string(s));
                                         }));
    };
    auto a = start("a"), b = start("b"), c = start("c"), d = start("d");
    // The single slot goes to a at once, while b, c and d wait. The cancel and the release below
    // therefore hit transfers that have not been sent.
    EXPECT_EQ(os.call_count(), 1u);
    EXPECT_EQ(os.queued_transfers(), 3u);
    b->cancel();
    c.reset();
    os.pump();
    // a's reply frees the slot. b answers 0 without having been sent, c stays silent because its
    // token is gone, and d gets the slot in the same pump.
    EXPECT_EQ(answered, (std::vector<std::string>{"a 200", "b 0", "d 200"}));
    ASSERT_EQ(os.call_count(), 2u) << "neither the cancelled one nor the released one was sent";
    // The source's value replaces the text "handed over". Since d reads v2 and not v4, the source
    // was not read when the transfers were queued, nor for b or c.
    EXPECT_EQ(os.call(0).header("T"), "v1");
    EXPECT_EQ(os.call(1).url, "https://h/d");
    EXPECT_EQ(os.call(1).header("T"), "v2");
}

// The desktop OsIo aborts on these calls; so must the fake, or a model path
// making them would pass its unit tests and abort the program.
TEST_F(fake_os_io_test, transfers_breaking_the_platform_preconditions_abort) {
    write_file(dir.file("f"), "x");
    auto result = [] { return std::make_shared<lambda_http_progress_result>([](Progress) {}, [](int, const std::vector<Header>&, long long) {}); };
    // EXPECT_DEATH runs the call in a child process, so the abort leaves this process and its os
    // as they were. The pattern is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(os.http_upload_file(PUT, "https://h/o", "", {}, result()), "!file_path.empty\\(\\)");
    for (HttpVerb verb : {GET, REMOVE, OPTIONS})
        EXPECT_DEATH(os.http_upload_file(verb, "https://h/o", dir.file("f"), {}, result()), "HttpVerb::GET != verb");
    EXPECT_DEATH(os.http_download_file("https://h/o", "", {}, 1, "", result()), "!file_path.empty\\(\\)");
    // The calls the program makes still go through.
    EXPECT_NE(os.http_upload_file(PUT, "https://h/o", dir.file("f"), {}, result()), nullptr);
    EXPECT_NE(os.http_download_file("https://h/o", dir.file("g"), {}, 1, "", result()), nullptr);
}

TEST_F(fake_os_io_test, safe_file_round_trip_and_flipped_byte_reads_empty) {
    const std::string path = dir.file("s.bin");
    bool ok = false;
    os.file_writeall_safely(path, {1, 2, 3}, std::make_shared<lambda_bool_result>([&](bool b) { ok = b; }));
    os.pump();
    ASSERT_TRUE(ok);
    // The three content bytes are stored with a 32-byte digest: 3 + 32 = 35.
    EXPECT_EQ(read_file(path).size(), 35u);
    std::vector<uint8_t> got;
    os.file_readall_safely(path, std::make_shared<lambda_binary_result>([&](std::vector<uint8_t> b) { got = b; }));
    os.pump();
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
    auto bytes = read_file(path);
    // Flipping one bit keeps the length at 35, so the size cannot give the damage away and the
    // digest has to.
    bytes[0] ^= 1;
    write_file(path, std::string(bytes.begin(), bytes.end()));
    // A value that is not empty, so that the final check proves the callback ran and handed over
    // nothing.
    got = {9};
    os.file_readall_safely(path, std::make_shared<lambda_binary_result>([&](std::vector<uint8_t> b) { got = b; }));
    os.pump();
    EXPECT_TRUE(got.empty());
}

TEST_F(fake_os_io_test, safe_file_read_in_pieces_gives_the_content_then_the_verdict) {
    const std::string path = dir.file("s.bin");
    std::vector<uint8_t> content(100);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    os.file_writeall_safely(path, content, std::make_shared<lambda_bool_result>([](bool) {}));
    os.pump();
    // With 16 bytes a piece, the 100 content bytes come as six full pieces and one of four, which
    // makes the seven counted below.
    os.safe_read_piece_size = 16;
    struct outcome {
        std::vector<uint8_t> got;
        size_t pieces = 0;
        // Stays -1 if the verdict never comes, which sets that apart from a verdict of false (0).
        int intact = -1;
    };
    // Takes pieces until it has at least `want` bytes or gets an empty piece. SIZE_MAX thus reads
    // to the end, and 0 takes nothing and leaves the rest to the fake.
    auto read = [&](size_t want) {
        outcome o;
        os.file_read_safely_in_pieces(path, std::make_shared<lambda_pieces_result>(
                                                [&](piece_source& source) {
                                                    while (o.got.size() < want) {
                                                        const piece p = source.next();
                                                        if (p.size == 0) break;
                                                        o.got.insert(o.got.end(), p.data, p.data + p.size);
                                                        ++o.pieces;
                                                    }
                                                },
                                                [&](bool intact) { o.intact = intact; }));
        // The callbacks write to the local o by reference, so they have to run here, before it is
        // returned.
        os.pump();
        return o;
    };
    outcome whole = read(SIZE_MAX);
    EXPECT_EQ(whole.got, content);
    EXPECT_EQ(whole.pieces, 7u);
    EXPECT_EQ(whole.intact, 1);
    EXPECT_EQ(read(0).intact, 1);  // the rest is read and checked all the same

    auto bytes = read_file(path);
    bytes[99] ^= 1;  // in the last piece
    write_file(path, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(read(SIZE_MAX).intact, 0);
    // A file of 32 bytes has room for a digest and no content. It yields no piece, and the verdict
    // is false because the x's are not the digest of empty content.
    write_file(path, std::string(32, 'x'));
    outcome bare = read(SIZE_MAX);
    EXPECT_EQ(bare.pieces, 0u);
    EXPECT_EQ(bare.intact, 0);
    // With no file at all the verdict must still arrive, as 0 and not as the untouched -1.
    std::remove(path.c_str());
    EXPECT_EQ(read(SIZE_MAX).intact, 0);
}

}  // namespace
}  // namespace qv::test
