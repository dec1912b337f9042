/*
 * Sends one HEAD request for a path and condenses its status and headers into a name_answer, which
 * op.finish then carries to the caller's function on the model thread.
 */
#include "model/name_lookup.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "net/http_status.h"
#include "net/openstack_etag.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

name_answer read_answer(int status, const std::vector<Header>& headers) {
    name_answer answer;
    answer.status = status;
    // Only a 404 shows that the name is free. A 403, a 500 or status 0 keeps the default, unknown,
    // which a caller must treat as possibly taken.
    if (status == 404) {
        answer.name = name_answer::holder::nothing;
    } else if (succeeded(status)) {
        answer.name = name_answer::holder::object;
        // A negative length, -1 for instance, becomes size 0.
        answer.size = std::max(0LL, openstack::content_length(headers));
        answer.hash = openstack::md5_from_quoted_etag(headers);
        answer.large = openstack::large_object(headers);
    }
    return answer;
}

}  // namespace

void look_up_name(model_context ctx, const std::string& encoded_path, name_looked_up done) {
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->head_object(
            encoded_path, [op, done = std::move(done)](int status, const std::vector<Header>& headers, std::string) {
                const name_answer answer = read_answer(status, headers);
                op.finish([done, answer](model& m) { done(m, answer); });
            });
    });
}

}  // namespace qv
