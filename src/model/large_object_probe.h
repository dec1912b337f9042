// Asks the store (HEAD) about each of the files listed as a manifest of
// segments may be (0 bytes, or the MD5 of nothing whatever its size) that
// was not asked about yet: its answer tells the large object's size and
// content identity, which the tree then takes. Downloads and saves of a selection run it first; the step
// they give runs once every answer came (at once when none was asked for).
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its requests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model/model_context.h"
#include "platform/records.h"

namespace qv {

class large_object_probe : public std::enable_shared_from_this<large_object_probe> {
public:
    // `then` runs on the model thread, once, while the tree is the same.
    static void start(model_context ctx, const std::vector<int>& files, model::task then);
    // Records what the store answered about the object at `path` (the tree
    // path `file` had when it was asked about): a large object listed with
    // 0 bytes takes its size and identity, is shown and saved, and so does a
    // plain object of content listed with 0 bytes (a copy the store
    // assembled from a large one). A failed
    // answer is logged and records nothing, so a later selection asks again.
    static void record_answer(model_context ctx, int file, const std::string& path, int status,
                              const std::vector<Header>& headers);

private:
    large_object_probe(size_t asked, model::task then);
    void answered(model_context ctx, int file, const std::string& path, int status,
                  const std::vector<Header>& headers);

    size_t waiting_;
    const model::task then_;
};

}  // namespace qv
