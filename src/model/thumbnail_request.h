// One file's thumbnail: the platform is asked for one of the cached content
// first (unless forced); when it has none, an image is made from the cached
// file, once its size shows that it is small enough to be read whole. What
// comes is stored with the file's row.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model_context.h"
#include "platform/file_types.h"

namespace qv {

class thumbnail_request : public std::enable_shared_from_this<thumbnail_request> {
public:
    // Nothing for an unknown file or content.
    static void start(model_context ctx, int file, const content_hash& hash, bool force);

private:
    thumbnail_request(int file, const content_hash& hash, std::string path, FileType type);
    // True when the platform takes the request.
    bool ask_platform(model_context ctx);
    void platform_answered(model_context ctx, std::vector<uint8_t> png);
    void size_image(model_context ctx);
    void make_image(model_context ctx);
    void store(model_context ctx, std::vector<uint8_t> png);

    const int file_;
    const content_hash hash_;
    const std::string path_;  // the cached content
    const FileType type_;
};

}  // namespace qv
