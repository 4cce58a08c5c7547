/*
 * Builds the device lists from the platform's cameras plus the optional test camera.
 * Function-local statics make each list once on first use, and C++ static initialisation keeps
 * that thread-safe. The exported get_device_name_by_index fills a mutex-guarded name cache on its
 * first call and returns pointers into that cache.
 */
#include "capture/device_catalogue.h"

#include <cstdlib>

#include "capture/camera_platform.h"
#include "livecam/devices.h"
#include "support/mutex.h"

namespace livecam {
namespace {

std::vector<CaptureDeviceRecord> make_device_list() {
    std::vector<CaptureDeviceRecord> devices;
    listCaptureDevices(devices);
    return devices;
}

// The device names get_device_name_by_index hands out: filled while empty and never changed
// once filled, so a returned pointer stays valid.
struct device_name_cache {
    mutex lock;
    std::vector<std::string> names LIVECAM_GUARDED_BY(lock);
};

device_name_cache& name_cache() {
    static device_name_cache instance;
    return instance;
}

}  // namespace

void listCaptureDevices(std::vector<CaptureDeviceRecord>& devices) {
    list_platform_cameras(devices);
    // The variable's value becomes the test camera's friendly name, so a variable that is set but
    // empty adds a device with an empty name.
    if (const char* name = std::getenv(test_camera_variable))
        devices.push_back(CaptureDeviceRecord{name, test_camera_path});
}

bool device_matches(const CaptureDeviceRecord& device, const std::string& friendlyName,
                    const std::string& devicePath) {
    return (friendlyName.empty() || device.friendlyName == friendlyName) &&
           (devicePath.empty() || device.devicePath == devicePath);
}

// Made on first use and kept for the life of the process.
const std::vector<CaptureDeviceRecord>& naming_device_list() {
    // This static is separate from the one in capture_device_list, so the two lists are made
    // independently and can differ if devices change between their first uses.
    static const std::vector<CaptureDeviceRecord> list = make_device_list();
    return list;
}

std::vector<std::string> friendly_names(const std::vector<CaptureDeviceRecord>& devices) {
    std::vector<std::string> names;
    for (const auto& device : devices) names.push_back(device.friendlyName);
    return names;
}

const std::vector<CaptureDeviceRecord>& capture_device_list() {
    static const std::vector<CaptureDeviceRecord> list = make_device_list();
    return list;
}

}  // namespace livecam

extern "C" const char* LIVECAM_CALL get_device_name_by_index(unsigned int index) {
    livecam::device_name_cache& cache = livecam::name_cache();
    const livecam::mutex_lock hold(cache.lock);
    // The cache is filled only while empty, so with no devices capture_device_names is called
    // again on every request.
    if (cache.names.empty()) cache.names = livecam::capture_device_names();
    // With two devices, index 2 and above return null.
    if (index >= cache.names.size()) return nullptr;
    // The names never change once filled, so this pointer stays valid for the life of the process.
    return cache.names[index].c_str();
}
