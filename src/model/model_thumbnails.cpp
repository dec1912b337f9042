// Thumbnails of cached contents: asked of the platform first, else made from
// the cached image, and kept in the tree with the file's row.
#include <utility>

#include "model/model.h"
#include "platform/file_types.h"
#include "platform/thumbnail.h"

namespace qv {

namespace {

void store_thumbnail(model& m, int file, std::vector<uint8_t> png) {
    directory& tree = *m.tree();
    if (file < 0 || file >= tree.file_count()) return;
    tree.set_thumbnail(file, std::move(png));
    m.notify_file_change(file);
    tree.raise_generation();
    m.save();
}

// The size is asked first, so a huge file is never read whole.
void make_image_thumbnail(model& m, int file, const std::string& path) {
    const model::pending_op op = m.begin_local_op(model::guard::tree);
    m.platform().file_size(path, [op, file, path](long size) {
        if (size <= 0 || size > thumbnail_limits{}.max_file_bytes) return;
        op.finish([file, path](model& mm) {
            const model::pending_op made = mm.begin_local_op(model::guard::tree);
            create_thumbnail(path, mm.platform(), [made, file](std::vector<uint8_t> png) {
                if (png.empty()) return;
                auto shared = std::make_shared<std::vector<uint8_t>>(std::move(png));
                made.finish([file, shared](model& m3) { store_thumbnail(m3, file, std::move(*shared)); });
            });
        });
    });
}

}  // namespace

void model::report_thumbnail(int file, content_hash hash, bool force) {
    if (hash.first == 0 || !directory_ || !valid_file(file)) return;
    const std::string name = directory_->file_name(file);
    const FileType type = file_type_from_path(name);
    const std::string path = hash_path(hash, name);
    bool handled = false;
    if (!force) {
        const pending_op op = begin_local_op(guard::tree);
        handled = platform_.file_thumbnail(path, type, [op, file, hash](std::vector<uint8_t> png) {
            auto shared = std::make_shared<std::vector<uint8_t>>(std::move(png));
            op.finish([file, hash, shared](model& m) {
                if (shared->empty()) return m.report_thumbnail(file, hash, true);
                store_thumbnail(m, file, std::move(*shared));
            });
        });
    }
    if (type == image && !handled) make_image_thumbnail(*this, file, path);
}

void model::retry_thumbnail(int file) {
    if (!directory_ || !valid_file(file)) return;
    report_thumbnail(file, directory_->file_hash(file), true);
}

}  // namespace qv
