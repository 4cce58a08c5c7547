/*
 * Creates a private System V segment, maps it into this process, asks the X server to attach it
 * read-only, and on destruction detaches it from both sides.
 */
#include "display/x11/shared_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace livecam::x11 {

std::unique_ptr<shared_segment> shared_segment::attach(xcb_connection_t* connection,
                                                       std::size_t size) {
    const int shm_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm_id < 0) return nullptr;
    void* address = shmat(shm_id, nullptr, 0);
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    bool attached = false;
    if (address != reinterpret_cast<void*>(-1)) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_shm_attach_checked(connection, id, static_cast<std::uint32_t>(shm_id),
                                               /*read_only=*/1));
        attached = error == nullptr;
        std::free(error);
    }
    // Marked for removal now: the segment lives on only while this process or the server
    // still has it attached.
    shmctl(shm_id, IPC_RMID, nullptr);
    // On failure the local mapping is undone and no object is made; the segment, already marked
    // for removal, then goes away.
    if (!attached) {
        if (address != reinterpret_cast<void*>(-1)) shmdt(address);
        return nullptr;
    }
    return std::unique_ptr<shared_segment>(
        new shared_segment(connection, static_cast<std::uint8_t*>(address), id));
}

shared_segment::~shared_segment() {
    // The server is asked to detach and the request flushed before the local mapping is removed.
    xcb_shm_detach(connection_, id_);
    xcb_flush(connection_);
    shmdt(data_);
}

}  // namespace livecam::x11
