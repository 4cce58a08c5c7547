#include <windows.h>

#include <cstring>

#include "coding/processor_probe.h"
#include "coding/win32/processor_registry.h"
#include "win32/handles.h"

namespace livecam {
namespace {

constexpr DWORD name_buffer_bytes = 256;

}  // namespace

processor_sources system_processor_sources() {
    return {
        [] {
            SYSTEM_INFO info{};
            GetSystemInfo(&info);
            return static_cast<int>(info.dwNumberOfProcessors);
        },
        [] { return read_processor_name_string(first_processor_key); },
    };
}

std::optional<std::string> read_processor_name_string(const char* key_path) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    const open_key key(handle);
    char name[name_buffer_bytes] = {};
    DWORD size = name_buffer_bytes;
    // A failed read leaves the buffer undefined, so it counts as no name. A value that fills
    // all 256 bytes may lack its terminator; the name then ends with the buffer.
    if (RegQueryValueExA(key.get(), "ProcessorNameString", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(name), &size) != ERROR_SUCCESS)
        return std::string{};
    return std::string(name, strnlen(name, name_buffer_bytes));
}

}  // namespace livecam
