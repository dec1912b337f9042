/*
 * Gathers the files whose entry may hide a large object, asks for the headers of each and corrects
 * the tree from the answers. start filters and sends, answered counts the replies, and
 * record_answer updates the object's record and its entry. The shared count waiting_ decides when
 * the following step runs; record_answer is static and needs no running probe.
 */
#include "model/large_object_probe.h"

#include <utility>

#include "directory.h"
#include "net/http_status.h"
#include "net/openstack_etag.h"
#include "net/openstack_session.h"

namespace qv {

large_object_probe::large_object_probe(size_t asked, model::task then) : waiting_(asked), then_(std::move(then)) {}

void large_object_probe::start(model_context ctx, const std::vector<int>& files, model::task then) {
    std::vector<std::pair<int, std::string>> asked;
    for (int file : files) {
        if (!ctx.valid_file(file) || !may_be_manifest(ctx.tree()->file_size(file), ctx.tree()->file_hash(file)))
            continue;
        std::string path = ctx.tree()->path_from_file(file);
        if (!ctx.large_object_head(path)) asked.emplace_back(file, std::move(path));
    }
    // Without a session nothing can be asked, so the step runs at once with the entries as listed.
    if (asked.empty() || !ctx.object_session()) return ctx.run(then);
    // The count is complete before the first request goes out, so an early answer cannot bring it
    // to 0 while others are unsent.
    std::shared_ptr<large_object_probe> self(new large_object_probe(asked.size(), std::move(then)));
    for (const auto& [file, path] : asked) {
        ctx.start_net_op(model::guard::tree, [&, file = file, path = path](const model::pending_op& op) {
            return ctx.object_session()->head_object(
                ctx.tree()->encoded_path_from_file(file),
                [op, self, file, path](int status, const std::vector<Header>& headers, std::string) {
                    op.finish([self, file, path, status, headers](model& m) {
                        self->answered(m, file, path, status, headers);
                    });
                });
        });
    }
}

void large_object_probe::answered(model_context ctx, int file, const std::string& path, int status,
                                  const std::vector<Header>& headers) {
    record_answer(ctx, file, path, status, headers);
    // A failed answer counts too, so an error does not hold back the step.
    if (--waiting_ == 0) ctx.run(then_);
}

void large_object_probe::record_answer(model_context ctx, int file, const std::string& path, int status,
                                       const std::vector<Header>& headers) {
    if (!succeeded(status)) {
        ctx.log(__FILE__, __LINE__,
                "The store did not say whether a file is a large object (status " + std::to_string(status) +
                    "): " + path,
                error);
        return;
    }
    directory& tree = *ctx.tree();
    // The index may stand for another file by now, hence the comparison of paths. If it does, the
    // answer is still recorded under path, with listed size 0 and hash (0, 0), and the tree is
    // left alone.
    const bool same_file = ctx.valid_file(file) && tree.path_from_file(file) == path;
    large_objects::head answer;
    if (same_file) {
        answer.listed = tree.file_hash(file);
        answer.listed_size = static_cast<long long>(tree.file_size(file));
    }
    answer.large = openstack::large_object(headers);
    answer.size = openstack::content_length(headers);
    answer.identity = openstack::md5_from_quoted_etag(headers);
    // Without a positive length there is no size to show, and parse_large_objects refuses the
    // whole file over such an entry.
    if (answer.large && answer.size <= 0) answer.large = false;
    ctx.record_large_object(path, answer);
    if (!same_file) return;
    // A plain object of content under an entry listed empty: a copy the
    // store assembled from a large object, or one the listing lags behind.
    const bool plain_content = !answer.large && answer.listed_size == 0 && answer.size > 0;
    if (plain_content) {
        ctx.log(__FILE__, __LINE__,
                "A file listed with 0 bytes holds " + std::to_string(answer.size) + " bytes: " + path);
    } else if (answer.large && answer.shown_as_answered()) {
        ctx.log(__FILE__, __LINE__,
                "A file listed with " + std::to_string(answer.listed_size) + " bytes is a large object of " +
                    std::to_string(answer.size) + " bytes: " + path);
    } else {
        // Nothing to correct, as for an object listed with 0 bytes that does hold none.
        return;
    }
    // Both branches that lead here have a size above 0: an entry listed with 0 bytes and answered
    // with 5000 shows 5000 from now on.
    tree.update_file_size(file, answer.size);
    // All such manifests are listed with one hash; their cache files must not
    // share a name.
    if (answer.identity.first != 0) tree.update_file_hash(file, answer.identity);
    ctx.commit();
}

}  // namespace qv
