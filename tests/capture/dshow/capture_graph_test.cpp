#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "capture/dshow/capture_device_dshow.h"
#include "support/capture_request.h"
#include "support/deadline.h"
#include "test_source_filter.h"

// The whole graph (enumeration, binding, negotiation, the sample grabber, the null renderer,
// the allocator and the slot) with our own source filter listed as a video input device.
// This program runs in a Wine prefix of its own, so no other test sees the device.
namespace livecam::test {
namespace {

const char device_name[] = "Livecam Graph Camera";
const char device_path[] = "\\\\?\\root#livecam#test_source";

std::wstring wide(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

// The source listed under the video input category for as long as the object lives, the way
// a filter registers itself there.
class listed_test_source {
public:
    listed_test_source(std::vector<source_mode> modes, std::shared_ptr<source_record> record)
        : factory_(std::move(modes), std::move(record)) {
        wchar_t class_text[40];
        StringFromGUID2(registered_test_source::class_id, class_text, 40);
        key_path_ = L"CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance\\";
        key_path_ += class_text;
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr);
        const auto set = [key](const wchar_t* name, const std::wstring& value) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        };
        set(L"FriendlyName", wide(device_name));
        set(L"DevicePath", wide(device_path));
        set(L"CLSID", class_text);
        RegCloseKey(key);
    }
    ~listed_test_source() { RegDeleteTreeW(HKEY_CLASSES_ROOT, key_path_.c_str()); }
    listed_test_source(const listed_test_source&) = delete;
    listed_test_source& operator=(const listed_test_source&) = delete;

private:
    registered_test_source factory_;
    std::wstring key_path_;
};

class CaptureGraph : public testing::Test {
protected:
    // COM on this thread before the class object is registered for its apartment.
    void SetUp() override { CoInitialize(nullptr); }
};

TEST_F(CaptureGraph, RunsTheGraphAndHandsOverTheSamplesBottomUp) {
    auto record = std::make_shared<source_record>();
    const listed_test_source source({{640, 480}, {320, 240}}, record);
    CaptureDeviceDShow device;
    auto format = requested(320, 240, 10);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(device.openDevice(device_name, "", format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(format.width, 320);
    EXPECT_EQ(format.height, 240);
    EXPECT_DOUBLE_EQ(format.fps, 10.0);
    EXPECT_EQ(format.pixelFormat, pixel_format_bgr24);
    {
        const std::lock_guard guard(record->lock);
        EXPECT_EQ(record->set_mode.width, 320);  // the mode of the requested size ...
        EXPECT_EQ(record->set_mode.height, 240);
        EXPECT_EQ(record->set_frame_interval, 1000000);  // ... at the requested rate
        EXPECT_EQ(record->buffers_at_run, 5);
    }

    unsigned char* frame = nullptr;
    ASSERT_TRUE(wait_until([&] { return (frame = device.takeFrame()) != nullptr; }));
    EXPECT_EQ(std::memcmp(frame, bottom_colour.data(), 3), 0);  // the last row as shown
    EXPECT_EQ(std::memcmp(frame + 239 * 320 * 3, top_colour.data(), 3), 0);

    // While the frame is held, later samples are dropped; after its return one comes again.
    const auto delivered = [&] {
        const std::lock_guard guard(record->lock);
        return record->samples_delivered;
    };
    const int before = delivered();
    ASSERT_TRUE(wait_until([&] { return delivered() >= before + 3; }));
    EXPECT_EQ(device.takeFrame(), frame);
    device.returnFrame();
    EXPECT_TRUE(wait_until([&] { return device.takeFrame() != nullptr; }));
}

// A width whose rows DirectShow pads to 4 bytes reaches the capture driver without the
// padding: rows of exactly width x 3 bytes, still bottom-up.
TEST_F(CaptureGraph, DropsThePaddingOfRowsOfAnOddWidth) {
    constexpr int width = 318;  // 954 bytes a row, 956 with padding
    auto record = std::make_shared<source_record>();
    const listed_test_source source({{width, 240}}, record);
    CaptureDeviceDShow device;
    auto format = requested(width, 240, 10);
    ASSERT_TRUE(device.openDevice(device_name, device_path, format));
    EXPECT_EQ(format.width, width);

    unsigned char* frame = nullptr;
    ASSERT_TRUE(wait_until([&] { return (frame = device.takeFrame()) != nullptr; }));
    const std::size_t row_bytes = width * 3;
    for (const std::size_t pixel : {std::size_t{0}, row_bytes - 3, 238 * row_bytes})
        EXPECT_EQ(std::memcmp(frame + pixel, bottom_colour.data(), 3), 0) << pixel;
    for (const std::size_t pixel : {239 * row_bytes, 240 * row_bytes - 3})
        EXPECT_EQ(std::memcmp(frame + pixel, top_colour.data(), 3), 0) << pixel;
    device.returnFrame();
}

struct failure_case {
    const char* what;
    std::vector<source_mode> modes;
    VideoManInputFormat format;
    const char* messages;
};

TEST_F(CaptureGraph, FailsAndReleasesTheGraph) {
    const std::string preparing_failed = std::string("Failed preparing media! \nfriendlyName: ") +
                                         device_name + "\ndevicePath: " + device_path + "\n";
    const failure_case cases[] = {
        // No mode of the requested size, and no property pages for the dialog.
        {"no mode of the size", {{640, 480}}, requested(320, 240, 10), preparing_failed.c_str()},
        // Rows top-down are refused without a word.
        {"top-down rows", {{320, -240}}, requested(320, -240, 10), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = std::make_shared<source_record>();
        const listed_test_source source(c.modes, record);
        auto device = std::make_unique<CaptureDeviceDShow>();
        auto format = c.format;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device->openDevice("", "", format));  // the first device is ours
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(device->takeFrame(), nullptr);
        testing::internal::CaptureStderr();
        device.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
}  // namespace livecam::test
