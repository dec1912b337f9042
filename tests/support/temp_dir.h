// A fresh folder under the system's temporary directory, removed with its
// content when the object goes.
#pragma once

#include <string>

namespace qv::test {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

}  // namespace qv::test
