#include "capture/dshow/device_enumeration.h"

#include <cstring>
#include <string>

#include "capture/dshow/com_ptr.h"

namespace livecam {
namespace {

// A VARIANT cleared when it goes.
class variant {
public:
    variant() { VariantInit(&value_); }
    ~variant() { VariantClear(&value_); }
    variant(const variant&) = delete;
    variant& operator=(const variant&) = delete;
    VARIANT* get() { return &value_; }
    const VARIANT& value() const { return value_; }

private:
    VARIANT value_;
};

// Wide text in the ANSI code page with the system's substitutions; empty when the
// conversion fails.
std::string ansiText(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer.data(), size, nullptr, nullptr);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// The text property `name` of a device, or false when it cannot be read as text.
bool readText(IPropertyBag& properties, const wchar_t* name, std::string& text) {
    variant value;
    value.get()->vt = VT_BSTR;
    if (FAILED(properties.Read(name, value.get(), nullptr)) || value.value().vt != VT_BSTR ||
        value.value().bstrVal == nullptr)
        return false;
    text = ansiText(value.value().bstrVal);
    return true;
}

}  // namespace

void visitVideoInputDevices(
    const std::function<bool(const CaptureDeviceRecord& device, IMoniker& moniker)>& visit) {
    com_ptr<ICreateDevEnum> device_enumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, device_enumerator.put_void())))
        return;
    com_ptr<IEnumMoniker> monikers;
    // S_FALSE: the category has no devices.
    if (device_enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(),
                                                 0) != S_OK ||
        !monikers)
        return;
    com_ptr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        com_ptr<IPropertyBag> properties;
        if (FAILED(
                moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.put_void())))
            continue;
        CaptureDeviceRecord device;
        if (!readText(*properties.get(), L"FriendlyName", device.friendlyName)) continue;
        // A device without a path is listed with an empty one.
        readText(*properties.get(), L"DevicePath", device.devicePath);
        if (visit(device, *moniker.get())) return;
    }
}

}  // namespace livecam
