/*
 * Runs the file operations of io_ on real files in a temporary folder: safe files that end in
 * their own SHA-256, plain reads and writes, copies, renames, digests and folder expansion. The
 * fixture's await helpers start an operation and wait for its result, so each check sees the disk
 * after the work is done. Failures are provoked with damaged bytes, missing paths, a size limit,
 * /dev/full and a source that stops midway. What must hold then is that the caller is told, by
 * false or an empty value, and that an existing target keeps its content.
 */
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fifo_release.h"
#include "os_io_fixture.h"
#include "platform/qt/file_copy.h"
#include "platform/qt/safe_file.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Both digests are in lower case, as QByteArray::toHex writes them, since they are compared as
// text.
const std::string abc_digest_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string empty_digest_hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string hex(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())).toHex().toStdString();
}

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Yields its first good bytes, then fails every read.
class failing_source : public QIODevice {
public:
    // Unbuffered, so that QIODevice does not read ahead into a buffer of its own and the failure
    // comes at the byte count asked for. The device is open as soon as it is built.
    explicit failing_source(qint64 good) : good_(good) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    // A sequential device has no size to ask for, so the length to expect has to come from the
    // caller of the copy.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override {
        // -1 reports an error, where 0 would say only that no data came.
        if (given_ >= good_) return -1;
        const qint64 n = std::min(max, good_ - given_);
        std::memset(data, 's', static_cast<size_t>(n));
        given_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 good_;
    qint64 given_ = 0;
};

// What a read in pieces handed over, reading at most want bytes of it.
struct read_in_pieces {
    std::string content;
    uint64_t announced = 0;  // left() before the first piece
    size_t pieces = 0;
    bool intact = false;

    // The whole read happens in the constructor. The limit is tested before each piece and not
    // within it, so content can run past want by up to one piece; with 0 no piece is taken at all.
    explicit read_in_pieces(const std::string& path, uint64_t want = UINT64_MAX) {
        // The verdict comes only once the callback has returned, so content may already hold
        // damaged bytes when intact turns out false.
        intact = read_safe_file_in_pieces(path, [&](piece_source& source) {
            announced = source.left();
            while (content.size() < want) {
                const piece p = source.next();
                // An empty piece marks the end of the content.
                if (p.size == 0) break;
                EXPECT_LE(p.size, safe_file_piece_size);
                content.append(reinterpret_cast<const char*>(p.data), p.size);
                ++pieces;
            }
        });
    }
};

class file_ops_test : public os_io_fixture {
protected:
    bool write_safely(const std::string& p, const std::string& content) {
        return await_bool([&](auto r) { io_->file_writeall_safely(p, bytes_of(content), r); });
    }
    std::string read_safely(const std::string& p) {
        return text_of(await_bytes([&](auto r) { io_->file_readall_safely(p, r); }));
    }
    bool copy(const std::string& src, const std::string& dst) {
        return await_bool([&](auto r) { io_->copy_file(src, dst, r); });
    }
};

TEST_F(file_ops_test, safe_write_stores_content_then_its_sha256_and_reads_back) {
    ASSERT_TRUE(write_safely(path("state.bin"), "abc"));
    std::vector<uint8_t> on_disk = read_file(path("state.bin"));
    // The file is the content followed by the digest as raw bytes: 3 + 32 = 35 bytes here, with no
    // header or length field.
    EXPECT_EQ(hex(on_disk), hex(bytes_of("abc")) + abc_digest_hex);
    EXPECT_EQ(on_disk, safe_file_bytes(bytes_of("abc")));  // the test kit's own SHA-256 agrees
    EXPECT_EQ(read_safely(path("state.bin")), "abc");
    EXPECT_FALSE(exists(path("state.bin.bak")));

    ASSERT_TRUE(write_safely(path("empty.bin"), ""));
    // Saving nothing still writes a file, which holds just the 32 bytes of the digest.
    EXPECT_EQ(hex(read_file(path("empty.bin"))), empty_digest_hex);
    EXPECT_EQ(read_safely(path("empty.bin")), "");
}

TEST_F(file_ops_test, damaged_short_or_missing_safe_files_read_as_empty) {
    std::vector<uint8_t> good = safe_file_bytes(bytes_of("remembered user"));
    // Each call changes a fresh copy, so the cases do not add up. The file has 15 bytes of content
    // and 32 of digest: index 3 lies in the content and index 46, the last, in the digest.
    auto flipped = [&](size_t index) {
        std::vector<uint8_t> bytes = good;
        bytes[index] ^= 0x01;
        return bytes;
    };
    struct damage {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // A digest without content is exactly what saving nothing writes, yet the read in pieces is
    // expected to report it as not intact. The plain read gives an empty result for it as for real
    // damage, so a caller cannot tell the two apart.
    const std::vector<damage> cases = {
        {"byte flipped in the content", flipped(3)},
        {"byte flipped in the digest", flipped(good.size() - 1)},
        {"cut by one byte", {good.begin(), good.end() - 1}},
        {"only the digest of nothing, 32 bytes", safe_file_bytes({})},
        {"shorter than a digest", bytes_of("abc")},
        {"empty file", {}},
    };
    for (const damage& d : cases) {
        write_file(path("state.bin"), text_of(d.bytes));
        EXPECT_EQ(read_safely(path("state.bin")), "") << d.name;
        EXPECT_FALSE(read_in_pieces(path("state.bin")).intact) << d.name;
    }
    EXPECT_EQ(read_safely(path("missing.bin")), "");
    const read_in_pieces missing(path("missing.bin"));
    EXPECT_FALSE(missing.intact);
    EXPECT_EQ(missing.pieces, 0u);
}

TEST_F(file_ops_test, safe_file_read_in_pieces_hands_over_the_content_in_order_then_checks_the_digest) {
    const size_t piece = safe_file_piece_size;
    // These are the sizes around a piece's border. The last one ends in a piece of 33 bytes, one
    // more than a digest is long.
    for (size_t size : {size_t(1), piece - 1, piece, piece + 1, 2 * piece + 33}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
        ASSERT_TRUE(write_safely(path("state.bin"), content));
        const read_in_pieces whole(path("state.bin"));
        EXPECT_TRUE(whole.intact) << size;
        EXPECT_EQ(whole.announced, size);
        // This rounds up: a size of piece gives 1, piece + 1 gives 2 and 2 * piece + 33 gives 3.
        EXPECT_EQ(whole.pieces, (size + piece - 1) / piece);
        EXPECT_TRUE(whole.content == content) << size;
        // What the reader leaves is still read and checked.
        EXPECT_TRUE(read_in_pieces(path("state.bin"), 0).intact) << size;

        // A change in the last piece, or the file cut at a piece's end, shows
        // only at the end.
        std::vector<uint8_t> bytes = read_file(path("state.bin"));
        // The digest starts at index size, so this is the last byte of the content.
        bytes[size - 1] ^= 0x01;
        write_file(path("state.bin"), text_of(bytes));
        EXPECT_FALSE(read_in_pieces(path("state.bin")).intact) << size;
        if (size > piece) {
            // Only content is written back, with no digest. For 2 * piece + 33 the file is one
            // full piece plus 32 bytes that stand where a digest would. For piece + 1, substr
            // stops at the end of the content, so the file is shorter than the length asked for.
            write_file(path("state.bin"), content.substr(0, piece + 32));
            EXPECT_FALSE(read_in_pieces(path("state.bin")).intact) << size;
        }
    }
}

TEST_F(file_ops_test, safe_write_truncates_a_leftover_side_file) {
    // The leftover is longer than the 35 bytes written next, so a side file that was not cut first
    // would carry old bytes into the target.
    write_file(path("state.bin.bak"), std::string(500, 'z'));
    ASSERT_TRUE(write_safely(path("state.bin"), "new"));
    EXPECT_EQ(read_file(path("state.bin")), safe_file_bytes(bytes_of("new")));
    EXPECT_FALSE(exists(path("state.bin.bak")));
}

TEST_F(file_ops_test, safe_write_that_cannot_replace_the_target_keeps_it_and_reports_false) {
    // A folder with something in it cannot be replaced by a file, so the write gets as far as its
    // last step and fails there.
    fs::create_directories(path("state.bin/inside"));
    EXPECT_FALSE(write_safely(path("state.bin"), "new"));
    EXPECT_TRUE(fs::is_directory(path("state.bin/inside")));
    // The side file is left behind after this failure, complete with its digest.
    EXPECT_EQ(read_file(path("state.bin.bak")), safe_file_bytes(bytes_of("new")));
}

TEST_F(file_ops_test, full_disk_fails_writes_and_leaves_the_old_safe_file) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(write_safely(path("state.bin"), "old"));
    // The side file's name now leads to a device that refuses what is written to it, so the write
    // fails before the target is replaced.
    fs::create_symlink("/dev/full", path("state.bin.bak"));
    // Small writes are buffered: the failure shows only at the flush.
    EXPECT_FALSE(write_safely(path("state.bin"), "new"));
    EXPECT_EQ(read_safely(path("state.bin")), "old");

    EXPECT_FALSE(await_bool([&](auto r) { io_->file_writeall("/dev/full", bytes_of("log line"), r); }));
}

TEST_F(file_ops_test, safe_write_in_pieces_digests_them_as_they_go_and_a_failed_one_keeps_the_old_file) {
    // Pieces of every size around the platform's own, in order.
    std::string whole;
    std::vector<std::string> pieces;
    // The put sizes do not line up with the platform's pieces, and the first put is empty, which
    // must not end the content. Together they make 4 * safe_file_piece_size + 5 bytes.
    for (size_t size : {size_t(0), size_t(3), safe_file_piece_size + 1, size_t(1), 3 * safe_file_piece_size}) {
        std::string p(size, '\0');
        for (size_t i = 0; i < size; ++i) p[i] = static_cast<char>((i * 13 + whole.size()) & 0xFF);
        whole += p;
        pieces.push_back(p);
    }
    // The writer changes nothing it captures, so the same one can serve both the good write and
    // the failing one.
    auto write = [&pieces](piece_sink& out) {
        for (const std::string& p : pieces) out.put(reinterpret_cast<const uint8_t*>(p.data()), p.size());
    };
    ASSERT_TRUE(await_bool([&](auto r) { io_->file_write_safely_in_pieces(path("tree.bin"), write, r); }));
    EXPECT_EQ(read_file(path("tree.bin")), safe_file_bytes(bytes_of(whole)));
    EXPECT_FALSE(exists(path("tree.bin.bak")));

    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", path("tree.bin.bak"));
    EXPECT_FALSE(await_bool([&](auto r) { io_->file_write_safely_in_pieces(path("tree.bin"), write, r); }));
    EXPECT_EQ(read_safely(path("tree.bin")), whole);
}

TEST_F(file_ops_test, whole_file_reads_and_writes) {
    EXPECT_TRUE(await_bool([&](auto r) { io_->file_writeall(path("error.log"), bytes_of("first\nsecond"), r); }));
    EXPECT_EQ(text_of(read_file(path("error.log"))), "first\nsecond");
    // Writing no bytes empties the existing file and does not remove it.
    EXPECT_TRUE(await_bool([&](auto r) { io_->file_writeall(path("error.log"), {}, r); }));
    EXPECT_TRUE(exists(path("error.log")));
    EXPECT_EQ(read_file(path("error.log")).size(), 0u);

    // Unlike a copy, a plain write makes no missing folders.
    EXPECT_FALSE(await_bool([&](auto r) { io_->file_writeall(path("no/such/folder/f"), bytes_of("x"), r); }));
    EXPECT_FALSE(exists(path("no")));
    write_file(path("some.txt"), "content");
    EXPECT_EQ(text_of(await_bytes([&](auto r) { io_->file_readall(path("some.txt"), r); })), "content");
    // A missing file reads as empty, the same answer an empty file gives.
    EXPECT_TRUE(await_bytes([&](auto r) { io_->file_readall(path("missing.txt"), r); }).empty());

    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((await_result<lambda_long_result, long>([&](auto r) { io_->file_size(path("some.txt"), r); })), 7);
    EXPECT_EQ((await_result<lambda_long_result, long>([&](auto r) { io_->file_size(path("missing.txt"), r); })), 0);
}

TEST_F(file_ops_test, copies_large_files_and_replaces_an_existing_destination) {
    std::string big(2 * 1048576 + 524288, '\0');
    // The pattern repeats every 251 bytes, which divides no power of two, so blocks of such a size
    // differ and a swapped or repeated one would show.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
    write_file(path("big.bin"), big);
    // The old destination is 3 MiB against the 2.5 MiB copied, so a tail left over from it would
    // show too.
    write_file(path("copy.bin"), std::string(3 * 1048576, 'o'));
    ASSERT_TRUE(copy(path("big.bin"), path("copy.bin")));
    EXPECT_EQ(text_of(read_file(path("copy.bin"))), big);

    write_file(path("empty.bin"), "");
    EXPECT_TRUE(copy(path("empty.bin"), path("copy.bin")));
    EXPECT_EQ(read_file(path("copy.bin")).size(), 0u);
}

TEST_F(file_ops_test, copying_a_file_onto_itself_keeps_its_content) {
    // An upload picked from the content cache is copied to its own cache name.
    write_file(path("cached.bin"), "payload");
    fs::create_symlink(path("cached.bin"), path("link.bin"));
    fs::create_hard_link(path("cached.bin"), path("hard.bin"));
    // The same file is named by its own path, by another spelling, through a symbolic link and by
    // a hard link. Comparing the path texts would catch only the first, and emptying the
    // destination before reading would lose the payload in each case.
    for (const std::string& dst : {path("cached.bin"), dir_.path() + "/./cached.bin", path("link.bin"),
                                   path("hard.bin")}) {
        SCOPED_TRACE(dst);
        EXPECT_TRUE(copy(path("cached.bin"), dst));
        EXPECT_EQ(text_of(read_file(path("cached.bin"))), "payload");
    }
}

TEST_F(file_ops_test, copy_creates_missing_folders_below_an_existing_one) {
    write_file(path("source.txt"), "payload");
    // Nothing has made these folders beforehand; the copy has to do it.
    ASSERT_TRUE(copy(path("source.txt"), path("existing/one/two/target.txt")));
    EXPECT_EQ(text_of(read_file(path("existing/one/two/target.txt"))), "payload");

    // A null result is allowed; the copy still happens.
    run_to_completion([&] { io_->copy_file(path("source.txt"), path("other/target.txt"), nullptr); });
    EXPECT_EQ(text_of(read_file(path("other/target.txt"))), "payload");
}

TEST_F(file_ops_test, copy_reports_false_for_unopenable_or_short_sources_and_unmakeable_folders) {
    write_file(path("source.txt"), "payload");
    write_file(path("plain"), "a file, not a folder");
    EXPECT_FALSE(copy(path("missing.txt"), path("target.txt")));
    EXPECT_FALSE(copy(path("source.txt"), ""));  // no folder part to make
    EXPECT_FALSE(copy(path("source.txt"), path("plain/target.txt")));
    // A kernel attribute claims 4096 bytes and yields a handful: a short copy is no copy.
    if (exists("/sys/kernel/uevent_seqnum")) {
        EXPECT_FALSE(copy("/sys/kernel/uevent_seqnum", path("seqnum")));
    }
}

TEST_F(file_ops_test, a_failed_copy_leaves_the_destination_byte_for_byte) {
    const std::string precious = "the user's own file, kept as it is";
    fs::create_directories(path("saved"));
    write_file(path("saved/precious.bin"), precious);
    write_file(path("big.bin"), std::string(2 * 1048576 + 524288, 'b'));
    // Listing the folder as well as reading the file catches a temporary left beside it, which the
    // content alone would not show.
    auto unchanged = [&] {
        EXPECT_EQ(text_of(read_file(path("saved/precious.bin"))), precious);
        EXPECT_EQ(names_in(path("saved")), std::set<std::string>{"precious.bin"});  // no temporary left behind
    };

    EXPECT_FALSE(copy(path("missing.bin"), path("saved/precious.bin")));
    unchanged();
    if (exists("/sys/kernel/uevent_seqnum")) {
        EXPECT_FALSE(copy("/sys/kernel/uevent_seqnum", path("saved/precious.bin")));
        unchanged();
    }
    // The source gives 1 MiB + 4096 bytes of the 2 MiB announced and then fails, so the error
    // comes after a good part has been read. It goes to copy_into_place directly, since io_ takes
    // paths and not devices.
    failing_source source(1048576 + 4096);
    EXPECT_EQ(copy_into_place(source, 2 * 1048576, path("saved/precious.bin"), true), copy_outcome::failed);
    unchanged();
    {
        // The disk takes the first 1.5 MiB of the 2.5 MiB, then refuses.
        file_size_limit full(1048576 + 524288);
        // The failure has to happen while the limit is in force; the checks that follow run after
        // the block has lifted it.
        EXPECT_FALSE(copy(path("big.bin"), path("saved/precious.bin")));
    }
    unchanged();
    // Into a folder that does not exist yet: the missing source makes no folder.
    EXPECT_FALSE(copy(path("missing.bin"), path("new/folder/file.bin")));
    EXPECT_FALSE(exists(path("new")));
}

TEST_F(file_ops_test, make_path_and_rename) {
    write_file(path("plain"), "x");
    struct make_case {
        std::string path;
        bool made;
    };
    // A folder that is already there counts as made, so a/b succeeds after a/b/c. An empty path
    // and a path below a plain file do not.
    for (const make_case& c : std::vector<make_case>{
             {path("a/b/c"), true}, {path("a/b"), true}, {"", false}, {path("plain/below"), false}}) {
        EXPECT_EQ(await_bool([&](auto r) { io_->make_path(c.path, r); }), c.made) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));

    write_file(path("from.txt"), "from");
    write_file(path("taken.txt"), "taken");
    // A cache name is its content's: a file already there is replaced.
    EXPECT_TRUE(await_bool([&](auto r) { io_->rename_file(path("from.txt"), path("taken.txt"), r); }));
    EXPECT_EQ(text_of(read_file(path("taken.txt"))), "from");
    EXPECT_FALSE(exists(path("from.txt")));
    EXPECT_FALSE(await_bool([&](auto r) { io_->rename_file(path("missing.txt"), path("to.txt"), r); }));
    EXPECT_FALSE(await_bool([&](auto r) { io_->rename_file(path("taken.txt"), path("a/b"), r); }))
        << "a folder is not replaced";
    // This relies on the refused rename above having left taken.txt where it was, still with the
    // content that came from from.txt.
    EXPECT_TRUE(await_bool([&](auto r) { io_->rename_file(path("taken.txt"), path("to.txt"), r); }));
    EXPECT_EQ(text_of(read_file(path("to.txt"))), "from");
}

TEST_F(file_ops_test, a_digested_copy_gives_the_md5_of_what_it_wrote) {
    // Larger than one chunk, so that the digest runs over several writes.
    std::string big(static_cast<size_t>(copy_chunk_size) * 2 + 17, '\0');
    // i * 31 alone would repeat every 256 bytes as a char; the slow term i / 4093 shifts the
    // pattern, so that chunks differ.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 4093);
    write_file(path("big.bin"), big);
    // Qt digests the whole content in one call here, which makes the expected value independent of
    // how the copy splits it.
    const QByteArray expected = QCryptographicHash::hash(QByteArray::fromStdString(big), QCryptographicHash::Md5).toHex();
    write_file(path("content/old.part"), "an older, longer copy that is replaced");
    EXPECT_EQ(await_string([&](auto r) { io_->copy_file_digested(path("big.bin"), path("content/old.part"), r); }),
              expected.toStdString());
    EXPECT_TRUE(text_of(read_file(path("content/old.part"))) == big);
    EXPECT_EQ(await_string([&](auto r) { io_->copy_file_digested(path("big.bin"), path("made/below/x.part"), r); }),
              expected.toStdString())
        << "a missing folder is made";
    // An empty string means failure. It cannot be mistaken for a digest, which has 32 hex digits
    // even for an empty file.
    EXPECT_EQ(await_string([&](auto r) { io_->copy_file_digested(path("missing"), path("content/y.part"), r); }), "");
    EXPECT_FALSE(exists(path("content/y.part")));
}

// What stands at an uploaded file's path by the time its copy into the cache
// runs may have been put there since: only a regular file is read, never
// through a link, and a FIFO does not hold the IO thread.
TEST_F(file_ops_test, a_digested_copy_reads_only_a_regular_file_at_its_source) {
    write_file(path("private.txt"), "not for the cache");
    fs::create_symlink(path("private.txt"), path("link.txt"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // For 3 seconds this does nothing; after that it keeps opening the FIFO for writing every 50
    // ms until the test ends. A copy stuck opening the FIFO would then go on as if the file were
    // empty, and the test could end.
    fifo_release bound(path("fifo"));
    for (const char* source : {"link.txt", "fifo"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(await_string([&](auto r) { io_->copy_file_digested(path(source), path("content/z.part"), r); }), "");
        EXPECT_FALSE(exists(path("content/z.part")));
    }
}

TEST_F(file_ops_test, md5_of_a_file_and_its_removal) {
    write_file(path("abc"), "abc");
    EXPECT_EQ(await_string([&](auto r) { io_->file_md5(path("abc"), r); }), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(await_string([&](auto r) { io_->file_md5(path("missing"), r); }), "");
    EXPECT_TRUE(await_bool([&](auto r) { io_->remove_file(path("abc"), r); }));
    EXPECT_FALSE(exists(path("abc")));
    // Removing a file that is already gone is reported as false, not as done.
    EXPECT_FALSE(await_bool([&](auto r) { io_->remove_file(path("abc"), r); }));
}

TEST_F(file_ops_test, expands_folders_into_their_visible_files_and_keeps_other_paths) {
    fs::create_directories(path("pick/sub"));
    fs::create_directories(path("pick/.hidden-folder"));
    write_file(path("pick/visible.txt"), "1");
    write_file(path("pick/.hidden"), "2");
    write_file(path("pick/sub/deeper.txt"), "3");
    write_file(path("pick/.hidden-folder/inside.txt"), "4");
    write_file(path("single.txt"), "5");

    std::vector<std::string> expanded = await_result<lambda_strings_result, std::vector<std::string>>([&](auto r) {
        io_->file_expand_directories({path("pick"), path("single.txt"), path("nothing-here")}, r);
    });
    ASSERT_EQ(expanded.size(), 4u);
    // A folder's files come in no fixed order, so the first two are compared as a set. The results
    // do keep the order of the paths given, which is why the other two are checked by position.
    EXPECT_EQ((std::set<std::string>{expanded[0], expanded[1]}),
              (std::set<std::string>{path("pick/visible.txt"), path("pick/sub/deeper.txt")}));
    EXPECT_EQ(expanded[2], path("single.txt"));
    // A path where nothing exists is passed on unchanged, so its absence is left for the receiver
    // to notice.
    EXPECT_EQ(expanded[3], path("nothing-here"));
}

TEST_F(file_ops_test, thumbnail_is_declined_and_never_called_back) {
    auto result = std::make_shared<lambda_binary_result>([](std::vector<uint8_t>) { ADD_FAILURE() << "called"; });
    EXPECT_FALSE(io_->file_thumbnail(path("image.png"), FileType{}, result));
    // An empty task is run through to the end, to give a callback queued in spite of the refusal
    // its chance to arrive and fail the test.
    run_to_completion([] {});
}

}  // namespace
}  // namespace qv::test
