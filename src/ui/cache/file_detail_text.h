// The second-column text of a file row: the transfer percentage while a
// transfer is part-way, otherwise the size in decimal units with at most one
// decimal ("512", "1 KB", "1.1 KB", "1000 KB", "5 TB"). The texts are built
// from integers alone, so they read the same under every C library locale.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// "37 %": the decimal percentage followed by " %".
std::string percentage_text(int percentage);

// The size text for bytes read as a signed 64-bit count.
std::string size_text(uint64_t size);

// A percentage of neither 0 nor 100 gives its percentage text, any other
// the size text.
std::string file_detail_text(uint64_t size, int percentage);

}  // namespace qv
