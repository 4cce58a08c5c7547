/*
 * Sets V4L2 menu controls by their printed names. It opens the node and walks every control with
 * the NEXT_CTRL enumeration. On the first menu control whose name matches, it searches the items
 * by name and sets the control to that item's index. show_horizontal_bars chains two such
 * settings, and the text mode is set only when the pattern was set.
 */
#include "vivid_controls.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace livecam::test {
namespace {

// Owns the node's descriptor and closes it on every return path. Copying is deleted so it is never
// closed twice, and fd_ is negative when the open failed.
class open_node {
public:
    explicit open_node(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~open_node() {
        if (fd_ >= 0) close(fd_);
    }
    open_node(const open_node&) = delete;
    open_node& operator=(const open_node&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Kernel names are fixed-size arrays that may lack a terminator, so strnlen bounds the scan. Equal
// lengths are required so that a mere prefix does not match.
bool named(const unsigned char* text, std::size_t size, const std::string& name) {
    return strnlen(reinterpret_cast<const char*>(text), size) == name.size() &&
           std::memcmp(text, name.data(), name.size()) == 0;
}

}  // namespace

bool set_menu_control(const std::string& path, const std::string& control,
                      const std::string& item) {
    const open_node node(path);
    if (node.get() < 0) return false;
    v4l2_queryctrl query{};
    // The flag alone asks for the first control. Each later query ORs it onto the previous id to
    // get the next one, and the loop ends when the driver reports no further control.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (ioctl(node.get(), VIDIOC_QUERYCTRL, &query) == 0) {
        if (query.type == V4L2_CTRL_TYPE_MENU && named(query.name, sizeof query.name, control)) {
            for (int index = query.minimum; index <= query.maximum; ++index) {
                v4l2_querymenu menu{};
                menu.id = query.id;
                menu.index = static_cast<std::uint32_t>(index);
                // An index the driver rejects is skipped rather than ending the search through the
                // items.
                if (ioctl(node.get(), VIDIOC_QUERYMENU, &menu) != 0 ||
                    !named(menu.name, sizeof menu.name, item))
                    continue;
                v4l2_control value{query.id, index};
                return ioctl(node.get(), VIDIOC_S_CTRL, &value) == 0;
            }
            // A matching control without the item ends the search with false; no second control of
            // the same name is tried.
            return false;
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return false;
}

bool show_horizontal_bars(const std::string& path, bool with_text) {
    return set_menu_control(path, "Test Pattern", "Horizontal 100% Colorbar") &&
           set_menu_control(path, "OSD Text Mode", with_text ? "All" : "None");
}

}  // namespace livecam::test
