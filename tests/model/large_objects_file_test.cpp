// The file of large objects found earlier: what is written reads back, and
// any damage reads as nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/large_objects_file.h"

namespace qv {
namespace {

const std::string cache = "/data/cache/content";

// Two objects that differ in listed size and identity, so that a mix-up of entries or fields
// shows, and two accepted cache files, one of them outside the cache folder.
large_objects::kept sample() {
    large_objects::kept kept;
    large_objects::head dynamic;
    dynamic.large = true;
    dynamic.size = 3670016;
    dynamic.identity = {0x1111, 0x2222};
    dynamic.listed = nothing_md5;
    dynamic.listed_time = 0xabcdef;
    // The copy keeps size 3670016, the listed hash and the listed time; just the two fields set
    // below differ.
    large_objects::head manifest = dynamic;
    manifest.listed_size = 787;
    manifest.identity = {0, 0};
    kept.heads = {{"videos/a.bin", dynamic}, {"b.bin", manifest}};
    kept.accepted = {cache + "/0123456789abcdef0123456789abcdef.BIN", "/elsewhere/x.BIN"};
    return kept;
}

// Overwrites eight bytes in place, lowest byte first, and leaves the length alone, so the fields
// behind it keep their offsets. The vector must already reach at + 8.
void put_u64(std::vector<uint8_t>& out, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(large_objects_file, what_is_written_reads_back_but_cache_files_outside_the_cache) {
    const auto read = parse_large_objects(large_objects_bytes(sample(), cache), cache);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->heads.size(), 2u);
    const auto& [path, answer] = read->heads[1];
    EXPECT_EQ(path, "b.bin");
    EXPECT_TRUE(answer.large);
    EXPECT_EQ(answer.size, 3670016);
    EXPECT_EQ(answer.listed_size, 787);
    EXPECT_EQ(answer.listed, nothing_md5);
    EXPECT_EQ(answer.listed_time, 0xabcdefu);
    EXPECT_EQ(read->heads[0].second.identity, (content_hash{0x1111, 0x2222}));
    EXPECT_EQ(read->accepted, (std::vector<std::string>{cache + "/0123456789abcdef0123456789abcdef.BIN"}));
    // Nothing kept still writes valid content, which reads back as an empty result and not as
    // damage.
    EXPECT_TRUE(parse_large_objects(large_objects_bytes({}, cache), cache));
}

TEST(large_objects_file, damaged_content_reads_as_nothing) {
    const std::vector<uint8_t> whole = large_objects_bytes(sample(), cache);
    // The offsets of the fields of the first object.
    const size_t count = 8, path_length = 16, size = 24 + std::string("videos/a.bin").size();
    // Counted from the end: the 8-byte trailer, the one cache file written (8 bytes of length and
    // 36 of name), then the count's own 8 bytes, so the offset is whole.size() - 60. It holds
    // because the writer drops "/elsewhere/x.BIN"; another accepted file inside the cache in
    // sample() would move it.
    const size_t accepted_count = whole.size() - 8 - (8 + std::string("0123456789abcdef0123456789abcdef.BIN").size()) - 8;
    // The damaged cases work on copies of the whole content, mostly with a single field changed,
    // so the other fields cannot be what makes the read fail.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut inside the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 5)},
        {"cut before the trailer", std::vector<uint8_t>(whole.begin(), whole.end() - 8)},
        {"cut inside a path", std::vector<uint8_t>(whole.begin(), whole.begin() + 20)},
        {"another version", [&] { auto b = whole; put_u64(b, 0, 2); return b; }()},
        {"more objects than bytes", [&] { auto b = whole; put_u64(b, count, uint64_t{1} << 40); return b; }()},
        {"a path longer than the content", [&] { auto b = whole; put_u64(b, path_length, ~0ull); return b; }()},
        {"an empty path", [&] { auto b = whole; put_u64(b, path_length, 0); return b; }()},
        {"a large object of 0 bytes", [&] { auto b = whole; put_u64(b, size, 0); return b; }()},
        {"a size beyond 63 bits", [&] { auto b = whole; put_u64(b, size, ~0ull); return b; }()},
        {"more cache files than bytes", [&] { auto b = whole; put_u64(b, accepted_count, 5); return b; }()},
        {"a trailer of another length", [&] { auto b = whole; put_u64(b, b.size() - 8, b.size() + 1); return b; }()},
        {"bytes after the trailer", [&] { auto b = whole; b.push_back(0); return b; }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_large_objects(c.bytes, cache)) << c.what;

    // A cache name that would leave the cache folder.
    for (const std::string& name : std::vector<std::string>{"../../escape", "a/b", "..", std::string("a\0b", 3)}) {
        large_objects::kept kept;
        // A placeholder of the same length goes through the writer first, so the name length and
        // the trailer are right and the bad name alone can cause the refusal.
        kept.accepted = {cache + "/" + std::string(name.size(), 'n')};
        std::vector<uint8_t> bytes = large_objects_bytes(kept, cache);
        // With no objects, the name follows four 8-byte fields: version, object count, cache file
        // count and name length. "../../escape" thus replaces the twelve bytes from offset 32.
        std::copy(name.begin(), name.end(), bytes.begin() + 8 + 8 + 8 + 8);
        EXPECT_FALSE(parse_large_objects(bytes, cache)) << name;
    }
    // Every shorter prefix is damage too, and none reads out of bounds.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(parse_large_objects(std::vector<uint8_t>(whole.begin(), whole.begin() + n), cache)) << n;
    // Any byte changed reads as nothing or as content that writes back as it
    // was read (a changed size or hash is still one of some object).
    for (size_t at = 0; at < whole.size(); ++at) {
        // The values include zero, a slash (0x2f) and bytes with the top bit set, which hit the
        // path checks and the limits on counts, lengths and sizes.
        for (const uint8_t value : {0x00, 0x01, 0x2f, 0x80, 0xff}) {
            std::vector<uint8_t> bytes = whole;
            bytes[at] = value;
            const auto read = parse_large_objects(bytes, cache);
            if (read) {
                // Writing back the same bytes shows that the parser did not skip or adjust a
                // changed byte. It also covers the rounds where the value equals the byte already
                // there.
                EXPECT_EQ(large_objects_bytes(*read, cache), bytes) << at << " " << int(value);
            }
        }
    }
}

}  // namespace
}  // namespace qv
