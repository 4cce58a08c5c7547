/*
 * Snapshots one value under HKEY_LOCAL_MACHINE when constructed, lets a test set or remove it, and
 * undoes every change in the destructor. The constructor records the value's type and bytes if it
 * exists. set and remove go through open_or_create, which first notes each key missing along the
 * path. The destructor writes the snapshot back or deletes the value, then deletes the noted keys.
 */
#include "support/win32/registry_value.h"

#include <stdexcept>

namespace livecam::test {
namespace {

bool key_exists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

registry_value::registry_value(std::string key_path, std::string value_name)
    : key_path_(std::move(key_path)), value_name_(std::move(value_name)) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // The first query passes no buffer and learns only the type and byte count; the second fills a
    // buffer of that size. had_value_ stays false if the key or value is missing, so the
    // destructor deletes the value instead of restoring it.
    if (RegQueryValueExA(key, value_name_.c_str(), nullptr, &old_type_, nullptr, &size) ==
        ERROR_SUCCESS) {
        old_data_.resize(size);
        had_value_ = RegQueryValueExA(key, value_name_.c_str(), nullptr, &old_type_,
                                      old_data_.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
}

registry_value::~registry_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        if (had_value_)
            RegSetValueExA(key, value_name_.c_str(), 0, old_type_, old_data_.data(),
                           static_cast<DWORD>(old_data_.size()));
        else
            RegDeleteValueA(key, value_name_.c_str());
        RegCloseKey(key);
    }
    // Reverse order deletes the innermost created key first, since RegDeleteKeyA cannot delete a
    // key that still has subkeys.
    for (auto path = created_keys_.rbegin(); path != created_keys_.rend(); ++path)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path->c_str());
}

void registry_value::set(const std::string& text) {
    const HKEY key = open_or_create();
    const LONG result = RegSetValueExA(key, value_name_.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) throw std::runtime_error("cannot set " + value_name_);
}

void registry_value::remove() {
    const HKEY key = open_or_create();
    RegDeleteValueA(key, value_name_.c_str());
    RegCloseKey(key);
}

HKEY registry_value::open_or_create() {
    // Note each missing key on the way, outermost first, so that the end removes them.
    for (std::size_t end = 0; end != std::string::npos;) {
        // Each pass takes the path up to the next backslash and ends with the whole path once find
        // returns npos: A\B\C checks A, then A\B, then A\B\C.
        end = key_path_.find('\\', end + 1);
        const std::string path = key_path_.substr(0, end);
        if (!key_exists(path)) created_keys_.push_back(path);
    }
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, nullptr, 0,
                        KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open or create " + key_path_);
    return key;
}

}  // namespace livecam::test
