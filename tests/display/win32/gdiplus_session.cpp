// GDI+ builds on windows.h and objidl.h (which a lean windows.h leaves out).
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <gtest/gtest.h>

namespace livecam {
namespace {

// The host process starts GDI+ before the library reads its logo; in the display tests the
// test process is the host.
class gdiplus_session : public ::testing::Environment {
public:
    void SetUp() override {
        const Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

[[maybe_unused]] ::testing::Environment* const session =
    ::testing::AddGlobalTestEnvironment(new gdiplus_session);

}  // namespace
}  // namespace livecam
