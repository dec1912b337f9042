// Whether the store holds an object under a name, asked before a rename
// copies onto it: the store's copy replaces any object of that name, and an
// object another client put there must never be replaced. Asked with HEAD,
// which the object itself answers in one request: the store updates its
// container listings after a write, so a listing can miss an object written
// a moment ago.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completion of its request.
#pragma once

#include <functional>
#include <string>

#include "model/model_context.h"
#include "platform/records.h"

namespace qv {

struct name_answer {
    enum class holder { nothing, object, unknown };
    // nothing on 404, object on any 2xx, unknown otherwise (no answer, a
    // refusal, a failure): then the name may be taken.
    holder name = holder::unknown;
    int status = 0;  // the HEAD's, 0 without an answer
    // Of the object that holds the name: its Content-Length (0 without
    // one) and its etag, quoted or not ((0, 0) without one).
    long long size = 0;
    content_hash hash{0, 0};
    // The headers mark an object assembled from segments, whose etag is no
    // MD5 of its content (openstack_etag.h).
    bool large = false;
};

using name_looked_up = std::function<void(model_context, const name_answer&)>;

// Asks about the object at `encoded_path` (percent-encoded, as object paths
// are sent); `done` runs on the model thread while the tree is the same.
// Needs a session.
void look_up_name(model_context ctx, const std::string& encoded_path, name_looked_up done);

}  // namespace qv
