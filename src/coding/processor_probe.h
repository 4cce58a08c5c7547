#pragma once

// Decides between the encoder's light and full profiles from what the system says about its
// processor. The rules live here; each platform's folder supplies system_processor_sources.

#include <functional>
#include <optional>
#include <string>

namespace livecam {

// Where the probe takes its two facts from. A test replaces them to walk the rules.
struct processor_sources {
    // The number of processors the running system offers.
    std::function<int()> processor_count;
    // The processor's name; empty when the description has no name, nullopt when the
    // description cannot be opened at all.
    std::function<std::optional<std::string>()> processor_name;
};

// The running system's sources (linux/: the online processor count and /proc/cpuinfo;
// win32/: GetSystemInfo and the registry's description of the first processor).
processor_sources system_processor_sources();

// True (weak) for one processor, for a description that cannot be opened, and for a name that
// contains "Celeron" or "Pentium'" (exact case).
bool is_weak_cpu(const processor_sources& sources);

}  // namespace livecam
