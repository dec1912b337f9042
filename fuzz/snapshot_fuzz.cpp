// Feeds arbitrary bytes to the tree snapshot reader. A usable snapshot must
// answer every query without fault and write out content that reads back to
// the same bytes; anything else must come back as an empty tree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tree_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool usable = false;
    std::unique_ptr<qv::directory> tree = qv::read_snapshot(data, size, &usable);
    if (!usable) {
        if (!tree->empty() || tree->size_on_disk() != 316) std::abort();
        return 0;
    }
    for (int f = 0; f < tree->folder_count() && f < 256; ++f) {
        tree->list_directory_columns(f);
        tree->list_file_columns(f);
        tree->encoded_path_from_dir(f);
        tree->folder_empty(f);
    }
    for (int f = 0; f < tree->file_count() && f < 256; ++f) tree->encoded_path_from_file(f);
    tree->expand({0}, {}, [](int) { return true; });

    std::vector<uint8_t> written = qv::write_snapshot(*tree);
    bool again = false;
    std::unique_ptr<qv::directory> back = qv::read_snapshot(written, &again);
    if (!again || qv::write_snapshot(*back) != written) std::abort();
    return 0;
}
