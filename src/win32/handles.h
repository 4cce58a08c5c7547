#pragma once

// The owners of the Windows handles that the library and its tests open themselves: a kernel
// object (a process, a thread, a job, a file), closed with CloseHandle, and an open registry
// key, closed with RegCloseKey. Only Windows sources include this header.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace livecam {

struct handle_closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// Null when the call that opens it failed.
using owned_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

struct key_closer {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using open_key = std::unique_ptr<std::remove_pointer_t<HKEY>, key_closer>;

}  // namespace livecam
