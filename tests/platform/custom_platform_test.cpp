// The platform log: entry and exchange formats against a fixed clock, the
// switch, and "error.log" following the in-memory log through writes in
// flight, failed writes and reads of an old file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/custom_platform.h"
#include "platform/log_redaction.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono;

// 2019-11-04 09:05:07.012345 UTC, moved on by hand.
struct fixed_clock {
    // 1572825600 is midnight UTC at the start of that day; the hours, minutes, seconds and
    // microseconds are added to it. Time stands still unless a test moves it, so whole log texts
    // can be compared.
    system_clock::time_point now = system_clock::time_point(seconds(1572825600) + hours(9) + minutes(5) +
                                                            seconds(7) + microseconds(12345));
    // The returned function reads now through this object, so a test can move the time after the
    // platform is built. The object must therefore stay in place for as long as the platform may
    // ask for the time.
    log_clock get() {
        return [this] { return now; };
    }
};

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Gives each test a folder of its own, a fake system working in it, and the clock. The folder is
// declared before the system that is built from its path. Work queued on the fake system waits
// until a test runs it with pump or run_one, which lets a test act while a write, a read or a
// request is under way.
struct custom_platform_test : ::testing::Test {
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    fixed_clock clock;

    // The platform shares the fake system with the fixture, so a test can still run queued work
    // after the platform is destroyed.
    std::unique_ptr<custom_platform> make(bool logging, const std::string& path) {
        return std::make_unique<custom_platform>(path, os, logging, clock.get());
    }
    std::unique_ptr<custom_platform> make(bool logging) { return make(logging, dir.path()); }

    std::string file() const { return text_of(test::read_file(dir.file("error.log"))); }
};

TEST_F(custom_platform_test, log_entries_have_time_line_and_file_and_are_mirrored_to_error_log) {
    auto platform = make(true);
    platform->log(info, 12, "src/a", "text");
    clock.now += microseconds(1);
    // Each line gets a newline of its own, giving "a\nb\n", and the entry then ends with the same
    // two newlines as a plain message. That is why three newlines follow the b.
    platform->log_lines(error, 7, "src/b", {"a", "b"});
    const std::string expected = "09:05:07.012345 12 src/a\ntext\n\n"
                                 "09:05:07.012346 7 src/b\na\nb\n\n\n";
    EXPECT_EQ(platform->log_text(), expected);
    os->pump();
    EXPECT_EQ(file(), expected);
    // The system log receives the bare text, without the time, line and file that head the entry.
    EXPECT_EQ(os->logged, (std::vector<std::string>{"text", "a\nb\n"}));
}

TEST_F(custom_platform_test, nothing_is_recorded_or_forwarded_while_logging_is_off) {
    auto platform = make(false);
    EXPECT_FALSE(platform->logging_enabled());
    platform->log(info, 1, "f", "m");
    platform->append_log("own text");
    os->script(test::http_reply::ok("reply"));
    // The request is still made while logging is off; only its record is left out, so neither the
    // log nor the file may gain anything from it.
    auto token = platform->http_request(GET, "http://h/x", {}, "", [](int, const std::vector<Header>&, std::string) {});
    os->pump();
    EXPECT_EQ(platform->log_text(), "");
    EXPECT_TRUE(os->logged.empty());
    EXPECT_FALSE(test::file_exists(dir.file("error.log")));
}

TEST_F(custom_platform_test, request_exchange_is_logged_redacted_while_sent_and_delivered_unchanged) {
    auto platform = make(true);
    os->script(test::http_reply::ok(R"({"token":"server-secret","plan":"p"})", {{"Content-Type", "json"}}));
    std::string delivered;
    auto token = platform->http_request(
        POST, "https://acct.example/users/tokens", {{"Content-Type", "application/json"}, {"X-Auth-Token", "T"}},
        R"({"email":"a@b","password":"pw"})", [&](int status, const std::vector<Header>& headers, std::string body) {
            delivered = std::to_string(status) + headers.at(0).value + body;
        });
    // The request was stamped when it was made and the reply is stamped when it arrives, so this
    // second separates the two times in the record.
    clock.now += seconds(1);
    os->pump();

    // Redaction works on the logged copy only: the password and the token header go out as given,
    // and the caller gets the server's token in full.
    EXPECT_EQ(os->call(0).body, R"({"email":"a@b","password":"pw"})");
    EXPECT_EQ(os->call(0).header("X-Auth-Token"), "T");
    EXPECT_EQ(delivered, R"(200json{"token":"server-secret","plan":"p"})");
    const std::string expected =
        "2019-11-04 09:05:07.012345 UTC\n"
        "POST https://acct.example/users/tokens\n"
        "Content-Type: application/json\n"
        "X-Auth-Token: [redacted]\n"
        "<<\n{\"email\":\"a@b\",\"password\":\"[redacted]\"}\n>>\n"
        "2019-11-04 09:05:08.012345 UTC\n"
        "200\n"
        "Content-Type: json\n"
        "<<\n{\"token\":\"[redacted]\",\"plan\":\"p\"}\n>>\n"
        "\n";
    EXPECT_EQ(platform->log_text(), expected);
    EXPECT_EQ(file(), expected);
}

// With neither a request body nor a reply body, the record goes from the status straight to the
// blank line, without any << and >> markers. REMOVE is written as DELETE, and 9, which has no word
// of its own, as UNKNOWN.
TEST_F(custom_platform_test, empty_bodies_give_no_blocks_and_unknown_verbs_their_word) {
    auto platform = make(true);
    os->script(test::http_reply::with_status(404));
    os->script(test::http_reply::with_status(204));
    auto t1 = platform->http_request(REMOVE, "u1", {}, "", [](int, const std::vector<Header>&, std::string) {});
    auto t2 = platform->http_request(static_cast<HttpVerb>(9), "u2", {}, "",
                                     [](int, const std::vector<Header>&, std::string) {});
    os->pump();
    // Replies are delivered in the order the requests went.
    EXPECT_EQ(platform->log_text(),
              "2019-11-04 09:05:07.012345 UTC\nDELETE u1\n2019-11-04 09:05:07.012345 UTC\n404\n\n"
              "2019-11-04 09:05:07.012345 UTC\nUNKNOWN u2\n2019-11-04 09:05:07.012345 UTC\n204\n\n");
}

TEST_F(custom_platform_test, upload_and_download_records) {
    auto platform = make(true);
    test::write_file(dir.file("up.bin"), "12345");
    test::http_reply up = test::http_reply::with_status(201);
    up.headers = {{"Etag", "e"}};
    os->script(up);
    os->script(test::http_reply::ok("abc"));
    std::vector<long long> sizes;
    auto t1 = platform->http_upload_file(PUT, "https://s/o", dir.file("up.bin"), {{"X-Auth-Token", "T"}},
                                         [](Progress) {},
                                         [&](int, const std::vector<Header>&, long long size) { sizes.push_back(size); });
    os->pump();
    // Run only after the upload has finished, so the two records follow each other in a known
    // order. The hash pair {1, 2} is logged with its second half first, each half as 16 hex
    // digits.
    auto t2 = platform->http_download_file("https://s/d", dir.file("down.bin"), {{"X-Auth-Token", "T"}}, 3, {1, 2},
                                           [](Progress) {},
                                           [&](int, const std::vector<Header>&, long long size) { sizes.push_back(size); });
    os->pump();
    // The sizes handed over are the bytes moved: 5 for the uploaded "12345" and 3 for the
    // downloaded "abc". The log gives them as content length in place of a body.
    EXPECT_EQ(sizes, (std::vector<long long>{5, 3}));
    const std::string ts = "2019-11-04 09:05:07.012345 UTC\n";
    EXPECT_EQ(platform->log_text(),
              ts + "PUT https://s/o\npath: " + dir.file("up.bin") + "\nX-Auth-Token: [redacted]\n" + ts +
                  "201\nEtag: e\ncontent length: 5\n\n" + ts + "url: https://s/d\npath: " + dir.file("down.bin") +
                  "\nsize: 3\nmd5: 00000000000000020000000000000001\nX-Auth-Token: [redacted]\n" + ts +
                  "200\ncontent length: 3\n\n");
}

// A listing-sized reply: only its first 64 KiB reach the log, redacted as the
// whole body would be, then its full length.
TEST_F(custom_platform_test, a_long_body_is_logged_cut_after_its_redaction_with_its_full_length) {
    auto platform = make(true);
    // The token is a number and not a string, and it stands at the front, so it falls within the
    // kept part and must be gone by redaction and not by the cut.
    std::string body = "[{\"token\":4711000001}";
    for (int i = 0; body.size() < 3 * logged_body_bytes; ++i)
        body += ",{\"name\":\"document-" + std::to_string(i) + ".pdf\",\"bytes\":" + std::to_string(i) + "}";
    body += ",{\"password\":\"after the cut\"}]";
    // Two bytes are left for the quotes, so the body is exactly 65536 bytes long. At the limit
    // itself nothing is cut and no line about the length is added.
    std::string exact(logged_body_bytes - 2, 'x');
    exact = "\"" + exact + "\"";  // a JSON string of exactly the kept length
    os->script(test::http_reply::ok(body));
    os->script(test::http_reply::ok(exact));
    std::vector<std::string> delivered;
    auto keep = [&](int, const std::vector<Header>&, std::string b) { delivered.push_back(std::move(b)); };
    auto t1 = platform->http_request(GET, "u1", {}, "", keep);
    auto t2 = platform->http_request(GET, "u2", {}, "", keep);
    os->pump();

    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_TRUE(delivered[0] == body);  // the caller gets it whole
    const std::string ts = "2019-11-04 09:05:07.012345 UTC\n";
    // The length named is that of the body as received, not of its redacted form, which can
    // differ.
    const std::string cut = "[the first 65536 bytes of a body of " + std::to_string(body.size()) + " bytes]\n";
    const std::string logged = platform->log_text();
    EXPECT_TRUE(logged == ts + "GET u1\n" + ts + "200\n<<\n" + redacted_body(body).substr(0, logged_body_bytes) +
                              "\n>>\n" + cut + "\n" + ts + "GET u2\n" + ts + "200\n<<\n" + exact + "\n>>\n\n");
    EXPECT_EQ(logged.find("4711000001"), std::string::npos);
    EXPECT_EQ(logged.find("after the cut"), std::string::npos);
    EXPECT_NE(logged.find(cut), std::string::npos);
}

// A long session with logging on keeps the newest 8 MiB, oldest whole entries dropped first.
TEST_F(custom_platform_test, the_log_keeps_its_newest_entries_within_its_bound) {
    // An old file of 5 MiB: one-line entries, each ended by a blank line.
    std::string old;
    // Each entry is 18 bytes: 10 for "old entry ", 6 digits and 2 newlines. The number stays at 6
    // digits up to 5 MiB, so the entries are all of one length.
    for (int i = 0; old.size() < 5 * 1024 * 1024; ++i) old += "old entry " + std::to_string(100000 + i) + "\n\n";
    test::write_file(dir.file("error.log"), old);
    auto platform = make(false);
    platform->set_logging(true);
    os->pump();
    // The old file fits within the bound, so it is taken over whole.
    ASSERT_EQ(platform->log_text(), old);

    // 4 MiB of new entries of 40 KiB each push out the oldest of the old file.
    std::vector<std::string> added;
    for (int i = 0; i < 100; ++i) {
        // One entry is 11 + 40960 + 2 = 40973 bytes, so a hundred of them bring the total to about
        // 8.9 MiB and force old entries out.
        added.push_back("entry " + std::to_string(1000 + i) + " " + std::string(40 * 1024, 'e') + "\n\n");
        platform->append_log(added.back());
    }
    os->pump();
    std::string text = platform->log_text();
    EXPECT_LE(text.size(), platform_log::kept_bytes);
    // Dropping stops as soon as the rest fits, so less than one entry of 18 bytes is lost beyond
    // what is needed; 32 leaves a little room above that.
    EXPECT_GT(text.size(), platform_log::kept_bytes - 32);  // at most one old entry's length short
    EXPECT_EQ(text.compare(0, 10, "old entry "), 0);        // starts with a whole entry
    EXPECT_EQ(text.compare(text.size() - added.back().size(), std::string::npos, added.back()), 0);
    EXPECT_TRUE(file() == text);

    // Entries of 3 MiB: only whole ones are kept, and one larger than the bound keeps its newest part.
    for (char c : {'a', 'b', 'c', 'd'}) platform->append_log(std::string(3 * 1024 * 1024, c));
    text = platform->log_text();
    EXPECT_TRUE(text == std::string(3 * 1024 * 1024, 'c') + std::string(3 * 1024 * 1024, 'd'));
    // This text is 6 + 4 = 10 bytes over the bound. Its first 10 bytes go, which are "start " and
    // four of the z, and the end is kept.
    platform->append_log("start " + std::string(platform_log::kept_bytes, 'z') + " end");
    text = platform->log_text();
    EXPECT_EQ(text.size(), platform_log::kept_bytes);
    EXPECT_EQ(text.compare(text.size() - 5, 5, "z end"), 0);
    os->pump();
    EXPECT_TRUE(file() == text);
}

TEST_F(custom_platform_test, exchange_is_recorded_only_when_logging_is_on_at_request_and_at_reply) {
    auto platform = make(true);
    auto ignore = [](int, const std::vector<Header>&, std::string) {};
    os->script(test::http_reply::held_reply());
    auto t1 = platform->http_request(GET, "made-on", {}, "", ignore);
    platform->set_logging(false);
    // The number is the position of the call, counted from 0 in the order the requests were made.
    os->release(0);  // its reply comes while logging is off
    os->pump();
    os->script(test::http_reply::held_reply());
    // Made while logging is off, so there is no request part to record, even though logging is on
    // again when the reply comes.
    auto t2 = platform->http_request(GET, "made-off", {}, "", ignore);
    platform->set_logging(true);
    os->release(1);
    os->pump();
    EXPECT_EQ(platform->log_text(), "");
}

TEST_F(custom_platform_test, result_function_that_logs_does_not_deadlock) {
    auto platform = make(true);
    os->script(test::http_reply::ok());
    auto token = platform->http_request(GET, "u", {}, "", [&](int, const std::vector<Header>&, std::string) {
        // Logs from inside the result function, which works only if the platform holds no lock on
        // its log while it calls out. The expected text shows the order: the callback's entry
        // comes first, and the exchange is added after the function has returned.
        platform->log(info, 3, "cb", "in callback");
    });
    os->pump();
    EXPECT_EQ(platform->log_text(),
              "09:05:07.012345 3 cb\nin callback\n\n"
              "2019-11-04 09:05:07.012345 UTC\nGET u\n2019-11-04 09:05:07.012345 UTC\n200\n\n");
}

TEST_F(custom_platform_test, burst_of_entries_is_one_write_in_flight_and_one_follow_up) {
    auto platform = make(true);
    platform->log(info, 1, "f", "one");
    platform->log(info, 2, "f", "two");
    platform->append_log("three\n");
    // Three entries have been added but only one write is queued. The later ones only mark that
    // the log has changed since that write began.
    EXPECT_EQ(os->io.size(), 1u);
    ASSERT_TRUE(os->io.run_one());  // writes "one" only, then starts the follow-up
    EXPECT_EQ(os->io.size(), 1u);
    // The follow-up carries the whole log, so one write is enough for both remaining entries and
    // nothing is left to do after it.
    os->pump();
    EXPECT_EQ(file(), platform->log_text());
    EXPECT_EQ(os->io.size(), 0u);
}

// Equal lengths must not hide a change made while the write was in flight.
TEST_F(custom_platform_test, clearing_and_refilling_to_the_same_length_during_a_write_is_written) {
    auto platform = make(true);
    platform->append_log("first entry\n");
    // Switching off empties the log while the write of the first entry is still queued. Both
    // entries are 12 bytes long, so a check of the length alone would take the file for up to
    // date.
    platform->set_logging(false);
    platform->set_logging(true);
    platform->append_log("other entry\n");
    os->pump();
    EXPECT_EQ(platform->log_text(), "other entry\n");
    EXPECT_EQ(file(), "other entry\n");
}

TEST_F(custom_platform_test, switching_off_during_a_write_empties_the_file) {
    auto platform = make(true);
    platform->append_log("entry\n");
    // The queued write still holds "entry", so a second write has to follow it and empty the file.
    // The file is left in place with no content.
    platform->set_logging(false);
    EXPECT_EQ(platform->log_text(), "");
    os->pump();
    EXPECT_TRUE(test::file_exists(dir.file("error.log")));
    EXPECT_EQ(file(), "");
}

TEST_F(custom_platform_test, change_during_a_failed_write_is_written_again_and_a_lone_failure_is_not_retried) {
    const std::string folder = dir.file("later");  // missing, so writes fail
    auto platform = make(true, folder);
    platform->append_log("a\n");
    ASSERT_TRUE(os->io.run_one());
    // A retry without any new entry would repeat for as long as the folder is missing. The text
    // stays in the log, and the next entry starts a write that includes it.
    EXPECT_EQ(os->io.size(), 0u);  // nothing new: left for the next entry

    platform->append_log("b\n");
    platform->append_log("c\n");
    ASSERT_TRUE(os->io.run_one());  // fails, but "c" came meanwhile
    ASSERT_EQ(os->io.size(), 1u);
    // The folder appears only now, before the follow-up runs. That write carries the whole log, so
    // the entries of both failed writes reach the file.
    std::filesystem::create_directories(folder);
    os->pump();
    EXPECT_EQ(text_of(test::read_file(folder + "/error.log")), "a\nb\nc\n");
}

TEST_F(custom_platform_test, switching_on_puts_the_old_file_first_and_writes_only_after_reading_it) {
    test::write_file(dir.file("error.log"), "old\n");
    auto platform = make(false);
    platform->set_logging(true);
    // The read is still queued here, so the entry waits in memory and is placed after the old text
    // once that arrives.
    platform->append_log("new\n");  // must not overwrite the file before it is read
    os->pump();
    EXPECT_EQ(platform->log_text(), "old\nnew\n");
    EXPECT_EQ(file(), "old\nnew\n");

    // A second read would put the file's text, which already holds both entries, in front of the
    // log once more.
    platform->set_logging(true);  // already on: the file is not read again
    os->pump();
    EXPECT_EQ(platform->log_text(), "old\nnew\n");

    // Switching off clears what was logged and what was read, so neither "old" nor "new" may come
    // back when logging is switched on again.
    platform->set_logging(false);
    platform->set_logging(true);
    platform->append_log("again\n");
    os->pump();
    EXPECT_EQ(platform->log_text(), "again\n");
    EXPECT_EQ(file(), "again\n");
}

TEST_F(custom_platform_test, switching_off_while_the_old_file_is_read_drops_it) {
    test::write_file(dir.file("error.log"), "old\n");
    auto platform = make(false);
    platform->set_logging(true);
    // The first read is still queued at this point. Its text belongs to the log that is dropped
    // here, so it must not be put in front of the new one, although logging is on again by the
    // time the read ends.
    platform->set_logging(false);
    platform->set_logging(true);
    platform->append_log("new\n");
    os->pump();
    EXPECT_EQ(platform->log_text(), "new\n");
    EXPECT_EQ(file(), "new\n");
}

TEST_F(custom_platform_test, switching_on_without_a_file_keeps_the_log) {
    auto platform = make(false);
    platform->set_logging(true);
    // The read finds no file, which counts as an empty old log and not as a reason to switch
    // logging off. With no entries there is nothing to write, so no file is made.
    os->pump();
    EXPECT_TRUE(platform->logging_enabled());
    EXPECT_EQ(platform->log_text(), "");
    EXPECT_FALSE(test::file_exists(dir.file("error.log")));
}

TEST_F(custom_platform_test, completions_after_the_platform_is_gone_do_nothing) {
    auto platform = make(true);
    os->script(test::http_reply::ok());
    auto token = platform->http_request(GET, "u", {}, "", [](int, const std::vector<Header>&, std::string) {});
    platform->append_log("x\n");
    // A reply and a file write are both still queued. Their completions run after the platform is
    // destroyed and must notice that before they touch its log.
    platform.reset();
    os->pump();
    // The request had already been handed to the system, so it counts as one call even though the
    // platform is gone.
    EXPECT_EQ(os->call_count(), 1u);
}

}  // namespace
}  // namespace qv
