// The platform adapters: hex forms of content hashes, each result adapter
// calling its function, and device_platform forwarding to OsIo.
#include <gtest/gtest.h>

#include "platform/device_platform.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Checks the thin layer between callers and OsIo: hashes as hex text, lambdas wrapped as result
// objects, and calls passed on with their answers brought back. The hex and adapter tests need no
// files, while the device_platform_test fixture gives each test its own platform over a fake_os_io
// that the test also holds. File operations start through the platform, and os->pump() runs before
// their outcome is read. The download test reads the calls recorded by the fake instead.
TEST(content_hash_text, hex_forms) {
    EXPECT_EQ(to_hex(0), "0000000000000000");
    EXPECT_EQ(to_hex(0x1f), "000000000000001f");
    EXPECT_EQ(to_hex(0xfedcba9876543210ull), "fedcba9876543210");
    EXPECT_EQ(md5_hex({1, 2}), "00000000000000020000000000000001");
    EXPECT_EQ(md5_hex({0, 0}), std::string(32, '0'));
}

TEST(result_adapters, each_calls_its_function_with_the_value) {
    // Each adapter appends its own mark to one string, so a skipped, repeated or misordered call
    // changes the final text.
    std::string seen;
    lambda_bool_result([&](bool v) { seen += v ? "T" : "F"; }).on_result(true);
    lambda_void_result([&] { seen += "V"; }).on_result();
    lambda_string_result([&](std::string v) { seen += v; }).on_result("s");
    lambda_strings_result([&](std::vector<std::string> v) { seen += v.at(1); }).on_result({"a", "b"});
    lambda_binary_result([&](std::vector<uint8_t> v) { seen += char(v.at(0)); }).on_result({'x'});
    // 2^40 is 1099511627776, too large for 32 bits, so a value narrowed on the way would show.
    lambda_long_result([&](long v) { seen += std::to_string(v); }).on_result(1LL << 40);
    lambda_http_result([&](int s, const std::vector<Header>& h, std::string b) {
        seen += std::to_string(s) + h.at(0).name + b;
    }).on_result(204, {{"H", "v"}}, "B");
    lambda_http_progress_result p([&](Progress pr) { seen += std::to_string(pr.done) + "/" + std::to_string(pr.total); },
                                  [&](int s, const std::vector<Header>&, long long size) {
                                      seen += std::to_string(s) + ":" + std::to_string(size);
                                  });
    p.on_progress({3, 9});
    p.on_result(200, {}, 9);
    lambda_task([&] { seen += "R"; }).run();
    EXPECT_EQ(seen, "TVsbx1099511627776204HB3/9200:9R");
}

TEST(result_adapters, empty_function_throws_bad_function_call) {
    EXPECT_THROW(lambda_bool_result(nullptr).on_result(true), std::bad_function_call);
    EXPECT_THROW(lambda_task(nullptr).run(), std::bad_function_call);
}

struct device_platform_test : ::testing::Test {
    // Declared first because os and platform are built from its path; members are destroyed in
    // reverse order, so it goes last.
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};
};

TEST_F(device_platform_test, plain_accessors) {
    EXPECT_EQ(platform.current_working_directory(), "");
    EXPECT_EQ(platform.data_directory(), dir.path());
    EXPECT_EQ(platform.os_io_, os);
}

TEST_F(device_platform_test, forwards_file_operations_and_delivers_results) {
    bool written = false;
    std::vector<uint8_t> read;
    platform.file_writeall(dir.file("a"), {'h', 'i'}, [&](bool ok) { written = ok; });
    os->pump();
    platform.file_readall(dir.file("a"), [&](std::vector<uint8_t> bytes) { read = bytes; });
    os->pump();
    EXPECT_TRUE(written);
    EXPECT_EQ(read, (std::vector<uint8_t>{'h', 'i'}));

    // Names and sources pair up by position: the bytes of a land in out/x/y, with the folders made
    // on the way.
    platform.file_copy_hierarchy(dir.path() + "/out", {"x/y"}, {dir.file("a")});
    os->pump();
    ASSERT_EQ(os->copy_hierarchy_calls.size(), 1u);
    EXPECT_EQ(test::read_file(dir.file("out/x/y")), read);
}

TEST_F(device_platform_test, download_passes_md5_text_and_empty_text_for_unknown_hash) {
    auto ignore_progress = [](Progress) {};
    auto ignore_result = [](int, const std::vector<Header>&, long long) {};
    auto t1 = platform.http_download_file("u", dir.file("f"), {}, 5, {1, 2}, ignore_progress, ignore_result);
    auto t2 = platform.http_download_file("u", dir.file("g"), {}, 5, {0, 0}, ignore_progress, ignore_result);
    ASSERT_EQ(os->call_count(), 2u);
    EXPECT_EQ(os->call(0).md5, "00000000000000020000000000000001");
    // The pair {0, 0} means no known hash and goes out as empty text, although md5_hex would give
    // 32 zeros.
    EXPECT_EQ(os->call(1).md5, "");
    EXPECT_EQ(os->call(0).size, 5);
}

TEST_F(device_platform_test, upload_of_missing_file_answers_at_once_without_token) {
    // Starts at -1 so that the 0 below proves the callback ran; with no pump() here, it ran inside
    // the call.
    int status = -1;
    auto token = platform.http_upload_file(PUT, "u", dir.file("missing"), {}, [](Progress) {},
                                           [&](int s, const std::vector<Header>&, long long) { status = s; });
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qv
