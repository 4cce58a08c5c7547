#pragma once

#include <xcb/xcb.h>

#include <string>

#include "support/test_window.h"

namespace livecam::test {

// Starts one Xvfb for this test process on a free display number (first call only) and
// points DISPLAY at it; the server ends when the process exits. Returns the display name.
// A test_window made on Linux calls it.
const std::string& use_x_server();

}  // namespace livecam::test
