#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "display/renderer.h"
#include "display/test_pictures.h"
#include "support/child_process.h"
#include "support/environment_variable.h"
#include "support/test_window.h"

// A host built against the installed packages (by install_test.sh, which this test's fixture
// runs first) draws its viewer's view before any picture, started from a folder of its own:
// the logo of the working directory wins, else the logo installed beside the library, else
// white.

namespace livecam {
namespace {

namespace fs = std::filesystem;

constexpr int view_width = 96;
constexpr int view_height = 64;

enum class logo_place {
    working_directory,  // a logo of its own in the host's skin/logo.bmp
    installed,          // no skin/ folder: the installed logo
    nowhere,            // no skin/ folder, and the library alone in a folder of its own
};

struct logo_case {
    const char* name;
    logo_place place;
};

// The view as load_logo makes it when run in `directory` (rows bottom-up), as the window
// shows it: 0x00RRGGBB, rows top-down.
std::vector<std::uint32_t> logo_as_shown(const fs::path& directory) {
    std::vector<unsigned char> logo(static_cast<std::size_t>(view_width) * view_height * 3);
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    load_logo(view_width, view_height, logo.data());
    fs::current_path(previous);
    std::vector<std::uint32_t> shown;
    for (int row = 0; row < view_height; ++row)
        for (int column = 0; column < view_width; ++column)
            shown.push_back(test::colour_at(logo, view_width, column, view_height - 1 - row));
    return shown;
}

// A fresh folder for one case, with the host started inside it.
fs::path case_folder(const char* name) {
    const fs::path folder = fs::path(LIVECAM_INSTALL_WORK_DIR) / "logo-cases" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void PrintTo(const logo_case& tested, std::ostream* out) {
    *out << tested.name;
}

class installed_logo : public ::testing::TestWithParam<logo_case> {};

TEST_P(installed_logo, is_drawn_by_a_host_started_elsewhere) {
    const fs::path folder = case_folder(GetParam().name);
    const fs::path host =
        fs::path(LIVECAM_INSTALL_WORK_DIR) / "packages-cmake" / "livecam-consumer";
    ASSERT_TRUE(fs::exists(host)) << host << " is made by install_test.sh";

    std::vector<std::uint32_t> expected;
    switch (GetParam().place) {
        case logo_place::working_directory: {
            fs::create_directory(folder / "skin");
            // Four quadrants: red, green, blue, yellow.
            std::vector<std::uint32_t> quadrants;
            for (int row = 0; row < 16; ++row)
                for (int column = 0; column < 16; ++column)
                    quadrants.push_back(row < 8 ? (column < 8 ? 0xFF0000 : 0x00FF00)
                                                : (column < 8 ? 0x0000FF : 0xFFFF00));
            test::write_bmp((folder / "skin" / "logo.bmp").string(), 16, 16, quadrants);
            expected = logo_as_shown(folder);
            break;
        }
        case logo_place::installed:
            expected = logo_as_shown(LIVECAM_SOURCE_DIR);  // skin/logo.bmp, as installed
            break;
        case logo_place::nowhere: {
            // The library is found first in LD_LIBRARY_PATH, here, with no share/ beside it.
            const fs::path lonely = folder / "lib";
            fs::create_directory(lonely);
            for (const fs::directory_entry& entry :
                 fs::recursive_directory_iterator(fs::path(LIVECAM_INSTALL_WORK_DIR) / "prefix"))
                if (entry.path().filename().string().starts_with("liblivecam.so"))
                    fs::copy(entry.path(), lonely / entry.path().filename(),
                             fs::copy_options::copy_symlinks);
            test::set_environment_variable("LD_LIBRARY_PATH", lonely.c_str());
            expected.assign(static_cast<std::size_t>(view_width) * view_height, 0xFFFFFF);
            break;
        }
    }

    test::test_window window(view_width + 20, view_height + 20);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    int exit_code = -1;
    {
        test::child_process consumer({host.string(), std::to_string(window.reference()),
                                      std::to_string(view_width), std::to_string(view_height)},
                                     (folder / "consumer.log").string());
        exit_code = consumer.wait_exit(20000);
    }
    fs::current_path(previous);
    test::remove_environment_variable("LD_LIBRARY_PATH");
    ASSERT_EQ(exit_code, 0) << "see " << folder / "consumer.log";

    EXPECT_EQ(window.read(0, 0, view_width, view_height), expected);
    // Outside the view the window keeps its background.
    EXPECT_EQ(window.pixel(view_width + 5, view_height + 5), 0x000000u);
}

INSTANTIATE_TEST_SUITE_P(places, installed_logo,
                         ::testing::Values(logo_case{"working_directory",
                                                     logo_place::working_directory},
                                           logo_case{"installed", logo_place::installed},
                                           logo_case{"nowhere", logo_place::nowhere}),
                         [](const auto& naming) { return std::string(naming.param.name); });

}  // namespace
}  // namespace livecam
