#pragma once

// The processor's name as Linux describes it.

#include <optional>
#include <string>

namespace livecam {

// The first "model name" value of a cpuinfo-style file; empty when there is none, nullopt when
// the file cannot be opened.
std::optional<std::string> read_model_name(const std::string& cpuinfo_path);

}  // namespace livecam
