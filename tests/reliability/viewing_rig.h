#pragma once

// Moved to tests/support; this name stays for the reliability tests and benchmarks.
#include "support/viewing_rig.h"
