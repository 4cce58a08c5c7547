/*
 * Treats the processor as weak when it is single, cannot be described, or has a matching name.
 */
#include "coding/processor_probe.h"

#include "coding/video_encoder.h"

namespace livecam {

bool is_weak_cpu(const processor_sources& sources) {
    if (sources.processor_count() == 1) return true;
    const std::optional<std::string> name = sources.processor_name();
    // A name that cannot be read counts as weak.
    if (!name) return true;
    return name->find("Celeron") != std::string::npos ||
           name->find("Pentium'") != std::string::npos;
}

bool is_weak_cpu() {
    return is_weak_cpu(system_processor_sources());
}

}  // namespace livecam
