#pragma once

// Sets and removes environment variables of the test process on either platform.

#include <cstdlib>

namespace livecam::test {

inline void set_environment_variable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void remove_environment_variable(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

}  // namespace livecam::test
