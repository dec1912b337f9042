/*
 * Sends a server-side copy and reports its status, with a detour when no answer came. Status 0
 * starts a HEAD of the new name and, if a plain object is there, a HEAD of the source, whose etags
 * are then compared. Each step starts in the completion of the one before.
 */
#include "model/object_copy.h"

#include <utility>

#include "model/name_lookup.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// An object whose etag tells its content.
bool plain_object(const name_answer& answer) {
    // Without the check for (0, 0), two objects that both lack an etag would compare as equal
    // content.
    return answer.name == name_answer::holder::object && !answer.large && answer.hash != content_hash{0, 0};
}

void source_looked_up(model_context ctx, const name_answer& copy, const name_answer& source,
                      const object_copied& done) {
    // If both HEADs answer 200 with the same etag, the lost copy is reported as 200 with that
    // etag; a source that answers 404 makes it 0.
    if (plain_object(source) && source.hash == copy.hash) return done(ctx, copy.status, copy.hash);
    done(ctx, 0, content_hash{0, 0});
}

void new_name_looked_up(model_context ctx, const std::string& from, const name_answer& copy, object_copied done) {
    // The session is tested again because it may have ended while the previous request ran, and
    // look_up_name uses it untested.
    if (!plain_object(copy) || !ctx.object_session()) return done(ctx, 0, content_hash{0, 0});
    look_up_name(ctx, from, [copy, done = std::move(done)](model_context c, const name_answer& source) {
        source_looked_up(c, copy, source, done);
    });
}

void copy_answered(model_context ctx, const std::string& from, const std::string& to, int status,
                   content_hash copy, object_copied done) {
    if (status != 0 || !ctx.object_session()) return done(ctx, status, copy);
    look_up_name(ctx, to, [from, done = std::move(done)](model_context c, const name_answer& answer) {
        new_name_looked_up(c, from, answer, done);
    });
}

}  // namespace

void copy_object(model_context ctx, const std::string& from, const std::string& to, object_copied done) {
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->copy_file(
            from, to, [op, from, to, done = std::move(done)](int status, content_hash copy) {
                op.finish([from, to, done, status, copy](model& m) { copy_answered(m, from, to, status, copy, done); });
            });
    });
}

}  // namespace qv
