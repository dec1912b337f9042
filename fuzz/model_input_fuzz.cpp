// What the model reads from outside: the stored user file, the file of large
// objects found earlier and the pages of a JSON folder listing. None may
// crash, read out of bounds or loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/folder_listing.h"
#include "model/large_objects_file.h"
#include "model/stored_user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    qv::stored_user user = qv::parse_stored_user(bytes);
    if (user.name.size() > size) __builtin_trap();
    if (auto kept = qv::parse_large_objects(bytes, "/cache")) {
        // What reads back writes back as it was.
        if (qv::large_objects_bytes(*kept, "/cache") != bytes) __builtin_trap();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    qv::openstack::list_parser parser;
    parser.scan(text.c_str(), text.size());
    qv::openstack::object_list list;
    list.text = text.c_str();
    list.objects = parser.objects_;
    for (size_t strip : {size_t{0}, size_t{3}}) {
        qv::listing_page page = qv::read_listing_page(list, strip);
        if (page.listed.size() > page.entries) __builtin_trap();
        size_t read_back = 0;
        page.listed.for_each([&](std::string_view path, int64_t bytes, const qv::content_hash&) {
            if (bytes < 0 || path.size() > size) __builtin_trap();
            ++read_back;
        });
        if (read_back != page.listed.size()) __builtin_trap();
    }
    (void)qv::snapshot_stem(user.name);
    return 0;
}
