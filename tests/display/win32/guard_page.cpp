/*
 * Copies a picture into freshly mapped pages so that its last byte sits right before a no-access
 * page, and any read past the picture's end faults at once.
 */
#include "display/guard_page.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace livecam::test {

picture_before_guard_page::picture_before_guard_page(const std::vector<unsigned char>& picture) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    // The picture's size is rounded up to whole pages. With 4096-byte pages, a 5000-byte picture
    // uses 8192 bytes, so data_ starts 3192 bytes into the mapping.
    const std::size_t used = (picture.size() + page - 1) / page * page;
    mapping_size_ = used + page;
    mapping_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, mapping_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (mapping_ == nullptr) throw std::runtime_error("VirtualAlloc failed");
    DWORD previous;
    VirtualProtect(mapping_ + used, page, PAGE_NOACCESS, &previous);
    data_ = mapping_ + used - picture.size();
    std::memcpy(data_, picture.data(), picture.size());
}

picture_before_guard_page::~picture_before_guard_page() {
    VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace livecam::test
