/*
 * Copies a picture into an anonymous mapping so that it ends right before a page set to no access,
 * and the destructor unmaps the picture and the guard page together.
 */
#include "display/guard_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace livecam::test {

picture_before_guard_page::picture_before_guard_page(const std::vector<unsigned char>& picture) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the picture up to whole pages: 230400 bytes with 4096-byte pages gives 57 pages, or
    // 233472 bytes.
    const std::size_t used = (picture.size() + page - 1) / page * page;
    mapping_size_ = used + page;
    void* mapping =
        mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
    mapping_ = static_cast<unsigned char*>(mapping);
    mprotect(mapping_ + used, page, PROT_NONE);
    // The copy is aligned to the end of the readable pages, not the start, so the first byte past
    // the picture lies in the guard page.
    data_ = mapping_ + used - picture.size();
    std::memcpy(data_, picture.data(), picture.size());
}

picture_before_guard_page::~picture_before_guard_page() {
    munmap(mapping_, mapping_size_);
}

}  // namespace livecam::test
