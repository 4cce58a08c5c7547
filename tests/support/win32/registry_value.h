#pragma once

// One registry value under HKEY_LOCAL_MACHINE, changed for the length of a test and put back
// afterwards: the old contents, or no value, and no key where there was none before.

#include <windows.h>

#include <string>
#include <vector>

namespace livecam::test {

class registry_value {
public:
    registry_value(std::string key_path, std::string value_name);
    ~registry_value();
    registry_value(const registry_value&) = delete;
    registry_value& operator=(const registry_value&) = delete;

    // Stores text as a string value (REG_SZ), creating the key if needed.
    void set(const std::string& text);
    // Leaves the key in place (creating it if needed) without this value.
    void remove();

private:
    HKEY open_or_create();

    std::string key_path_;
    std::string value_name_;
    bool had_value_ = false;
    DWORD old_type_ = 0;
    std::vector<BYTE> old_data_;
    // Keys this object created, outermost first; removed in reverse order at the end.
    std::vector<std::string> created_keys_;
};

}  // namespace livecam::test
