#pragma once

#include <cstddef>
#include <vector>

namespace livecam::test {

// A copy of a picture that ends where an inaccessible page begins: reading one byte past it
// ends the test process. Made with the platform's page mapping (linux/, win32/).
class picture_before_guard_page {
public:
    explicit picture_before_guard_page(const std::vector<unsigned char>& picture);
    ~picture_before_guard_page();
    picture_before_guard_page(const picture_before_guard_page&) = delete;
    picture_before_guard_page& operator=(const picture_before_guard_page&) = delete;

    const unsigned char* data() const { return data_; }

private:
    unsigned char* mapping_;
    std::size_t mapping_size_;
    unsigned char* data_;
};

}  // namespace livecam::test
