#pragma once

// Moved to tests/support; this name stays for the reliability tests and benchmarks.
#include "support/raw_udp.h"
