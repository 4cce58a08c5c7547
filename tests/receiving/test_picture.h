#pragma once

// The test picture lives in tests/support; this name stays for the reliability tests.
#include "support/test_picture.h"
