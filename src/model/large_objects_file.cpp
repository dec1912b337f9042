/*
 * Carries the large objects found and the accepted cache files from one session to the next, in a
 * file named after the signed-in user. large_objects_bytes writes a version, the counted heads,
 * the counted cache names and last the total length; parse_large_objects reads the same order and
 * gives nothing at the first mismatch, so the two must change together. save_large_objects has one
 * write in flight at a time and looks for new changes when it ends; read_large_objects hands the
 * parsed set to its caller.
 */
#include "model/large_objects_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "model/stored_user.h"

namespace qv {

namespace {

// Any other number makes parse_large_objects give up, so a changed record layout needs a new one;
// the old files are then reported as damaged and ignored.
constexpr uint64_t version = 1;
// A path is at most this long: a longer length is damage, not a name.
constexpr uint64_t longest_name = 1u << 20;

// Low byte first whatever the machine's own order: 258 becomes 2, 1 and six zeros. reader::u64
// undoes it.
void put_u64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The length stands in front and no terminator follows. The text must not be empty, since
// reader::text refuses length 0.
void put_text(std::vector<uint8_t>& out, const std::string& text) {
    put_u64(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Reads forward; every read past the end fails the whole content.
class reader {
public:
    // Keeps a reference: the bytes must outlive the reader.
    explicit reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool u64(uint64_t& value) {
        // at_ never passes the end, so this subtraction cannot wrap; the other reads rely on that
        // too.
        if (bytes_.size() - at_ < 8) return false;
        value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | bytes_[at_ + static_cast<size_t>(i)];
        at_ += 8;
        return true;
    }
    bool text(std::string& out) {
        uint64_t length = 0;
        // The length is compared with the bytes left, not added to at_, so a huge one cannot
        // overflow. On failure at_ may already be past the length, so a caller has to stop there.
        if (!u64(length) || length == 0 || length > longest_name || length > bytes_.size() - at_) return false;
        out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
        at_ += length;
        return true;
    }
    // At most as many records as the bytes left could hold.
    bool count(uint64_t& n, uint64_t smallest_record) {
        // Bounds the loops that follow: with 130 bytes left and records of at least 65, a count of
        // 3 is refused before anything is read.
        return u64(n) && n <= (bytes_.size() - at_) / smallest_record;
    }
    size_t left() const { return bytes_.size() - at_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// A name the content cache gives: no folder, nothing that leaves it.
bool cache_name(const std::string& name) {
    // Checked on both sides: large_objects_bytes leaves such a name out, while parse_large_objects
    // fails the whole content over one.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
           name != ".." && name.find('\0') == std::string::npos;
}

}  // namespace

std::string large_objects_file_name(const std::string& user) { return snapshot_stem(user) + ".large"; }

std::vector<uint8_t> large_objects_bytes(const large_objects::kept& kept, const std::string& content_dir) {
    std::vector<uint8_t> out;
    put_u64(out, version);
    put_u64(out, kept.heads.size());
    for (const auto& [path, answer] : kept.heads) {
        put_text(out, path);
        put_u64(out, static_cast<uint64_t>(answer.size));
        put_u64(out, answer.identity.first);
        put_u64(out, answer.identity.second);
        put_u64(out, answer.listed.first);
        put_u64(out, answer.listed.second);
        put_u64(out, static_cast<uint64_t>(answer.listed_size));
        put_u64(out, answer.listed_time);
    }
    // Only names directly inside content_dir are stored, without the folder, which the parser puts
    // back from its own argument. They are gathered first because their count goes in front of
    // them.
    const std::string prefix = content_dir + "/";
    std::vector<std::string> names;
    for (const std::string& path : kept.accepted)
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
            cache_name(path.substr(prefix.size())))
            names.push_back(path.substr(prefix.size()));
    put_u64(out, names.size());
    for (const std::string& name : names) put_text(out, name);
    // The 8 is this field itself: an empty set has three numbers before it, 24 bytes, and stores
    // 32. A file cut short or grown no longer matches.
    put_u64(out, out.size() + 8);
    return out;
}

std::optional<large_objects::kept> parse_large_objects(const std::vector<uint8_t>& content,
                                                       const std::string& content_dir) {
    reader in(content);
    uint64_t held_version = 0;
    if (!in.u64(held_version) || held_version != version) return std::nullopt;
    large_objects::kept kept;
    uint64_t heads = 0;
    // The smallest head: 8 bytes of length, one character of path and seven numbers, 65 bytes in
    // all.
    if (!in.count(heads, 9 + 7 * 8)) return std::nullopt;
    for (uint64_t i = 0; i < heads; ++i) {
        std::string path;
        large_objects::head answer;
        uint64_t size = 0;
        uint64_t listed_size = 0;
        if (!in.text(path) || !in.u64(size) || !in.u64(answer.identity.first) || !in.u64(answer.identity.second) ||
            !in.u64(answer.listed.first) || !in.u64(answer.listed.second) || !in.u64(listed_size) ||
            !in.u64(answer.listed_time))
            return std::nullopt;
        // Sizes the tree's column can hold; a large object has content.
        if (size == 0 || size > static_cast<uint64_t>(INT64_MAX) || listed_size > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        // Not stored, because keeps() gives large objects only.
        answer.large = true;
        answer.size = static_cast<long long>(size);
        answer.listed_size = static_cast<long long>(listed_size);
        kept.heads.emplace_back(std::move(path), answer);
    }
    uint64_t accepted = 0;
    if (!in.count(accepted, 9)) return std::nullopt;
    for (uint64_t i = 0; i < accepted; ++i) {
        std::string name;
        if (!in.text(name) || !cache_name(name)) return std::nullopt;
        kept.accepted.push_back(content_dir + "/" + name);
    }
    uint64_t length = 0;
    // The length has to match and also be the last thing in the content; bytes after it fail the
    // parse.
    if (!in.u64(length) || length != content.size() || in.left() != 0) return std::nullopt;
    return kept;
}

void save_large_objects(model_context ctx) {
    large_objects& known = ctx.large_objects_kept();
    // Returns before the change flags are taken, so a change made during a write stays marked for
    // the completion below to find.
    if (!ctx.tree() || known.writing) return;
    // Both flags are taken on each pass, whichever is set; one left standing would cause a second
    // write of the same content.
    const bool found = known.take_changed();
    if (!ctx.cache().take_accepted_changed() && !found) return;
    large_objects::kept kept = known.keeps();
    kept.accepted = ctx.cache().accepted_downloads();
    known.writing = true;
    // No guard on the tree: writing has to be reset even if the tree was replaced meanwhile, or
    // later saves would stop at the check above.
    const model::pending_op op = ctx.begin_local_write(model::guard::none);
    const uint64_t epoch = ctx.tree_epoch();
    ctx.platform().file_writeall_safely(ctx.data_path(large_objects_file_name(ctx.signed_in().user())),
                                        large_objects_bytes(kept, ctx.cache().dir()), [op, epoch](bool) {
                                            op.finish([epoch](model& m) {
                                                model_context c(m);
                                                // Reset before the repeated call, which would
                                                // otherwise return at once. The chain ends when
                                                // neither flag is set.
                                                c.large_objects_kept().writing = false;
                                                // The changes of the same tree made meanwhile.
                                                if (c.tree() && c.tree_epoch() == epoch) save_large_objects(c);
                                            });
                                        });
}

void read_large_objects(model_context ctx,
                        std::function<void(model_context, std::optional<large_objects::kept>)> done) {
    const model::pending_op op = ctx.begin_local_op(model::guard::none);
    const std::string content_dir = ctx.cache().dir();
    ctx.platform().file_readall_safely(
        ctx.data_path(large_objects_file_name(ctx.signed_in().user())),
        [op, content_dir, done = std::move(done)](std::vector<uint8_t> content) {
            // Shared so that the parsed set can be moved out in the task below; a set captured
            // directly would be const there and copied.
            auto kept = std::make_shared<std::optional<large_objects::kept>>();
            if (!content.empty()) *kept = parse_large_objects(content, content_dir);
            // Empty content is not damage: done gets no set and nothing is logged.
            const bool damaged = !content.empty() && !*kept;
            op.finish([done, kept, damaged](model& m) {
                model_context c(m);
                if (damaged)
                    c.log(__FILE__, __LINE__, "The file of the large objects found earlier is damaged; ignored",
                          error);
                done(c, std::move(*kept));
            });
        });
}

}  // namespace qv
