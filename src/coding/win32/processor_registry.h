#pragma once

// The processor's name as Windows describes it in the registry.

#include <optional>
#include <string>

namespace livecam {

// The description of the first processor, under HKEY_LOCAL_MACHINE.
inline constexpr const char* first_processor_key =
    "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// "ProcessorNameString" of a key under HKEY_LOCAL_MACHINE, read into 256 bytes; empty when the
// key has no such value (or a failed read), nullopt when the key cannot be opened for reading.
std::optional<std::string> read_processor_name_string(const char* key_path);

}  // namespace livecam
