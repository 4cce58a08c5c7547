/*
 * Linux sources for the processor probe: the online processor count from sysconf, and the model
 * name from /proc/cpuinfo.
 */
#include <unistd.h>

#include <fstream>

#include "coding/linux/cpuinfo.h"
#include "coding/processor_probe.h"

namespace livecam {

processor_sources system_processor_sources() {
    return {
        [] { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); },
        [] { return read_model_name("/proc/cpuinfo"); },
    };
}

std::optional<std::string> read_model_name(const std::string& cpuinfo_path) {
    std::ifstream cpuinfo(cpuinfo_path);
    if (!cpuinfo) return std::nullopt;
    const std::string key = "model name";
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // Only lines that begin with the key count; lines with no colon after it are skipped.
        if (line.compare(0, key.size(), key) != 0) continue;
        const auto colon = line.find(':', key.size());
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(" \t", colon + 1);
        // Only the first match is used; an empty value after the colon gives an empty name.
        return value == std::string::npos ? std::string{} : line.substr(value);
    }
    return std::string{};
}

}  // namespace livecam
