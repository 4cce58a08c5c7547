#pragma once

// Decides between the encoder's light and full profiles from what the system says about its
// processor.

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

// The running system's sources: its online processor count and the first "model name" of
// /proc/cpuinfo.
processor_sources system_processor_sources();

// The first "model name" value of a cpuinfo-style file; empty when there is none, nullopt when
// the file cannot be opened.
std::optional<std::string> read_model_name(const std::string& cpuinfo_path);

// True (weak) for one processor, for a description that cannot be opened, and for a name that
// contains "Celeron" or "Pentium'" (exact case).
bool is_weak_cpu(const processor_sources& sources);

}  // namespace livecam
