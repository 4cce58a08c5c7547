#pragma once

// Controls of the kernel's virtual camera driver, set by name through the node itself.

#include <string>

namespace livecam::test {

// Sets the menu control `control` of the camera node at `path` to its item `item`.
// Returns false when the node, the control or the item does not exist.
bool set_menu_control(const std::string& path, const std::string& control, const std::string& item);

// Shows vivid's horizontal colour bars, with or without its text overlay (which carries
// a frame counter, so that successive frames differ).
bool show_horizontal_bars(const std::string& path, bool with_text);

}  // namespace livecam::test
