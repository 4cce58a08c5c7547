// The viewer as a host sees it: through liblivecam.so and its public header only.

#include <gtest/gtest.h>

#include "livecam/viewer.h"
#include "support/test_address.h"
#include "support/x_server.h"

static_assert(sizeof(viewer) == sizeof(void*), "a viewer is one pointer, as hosts allocate it");

TEST(viewer_export, is_exported_from_the_shared_library) {
    livecam::test::use_x_server();
    viewer from_library(3);
    from_library.reset_receive_destation(livecam::test::test_address().c_str(), "");
    from_library.reset_actor_id(7);
    from_library.start_view();
    from_library.stop_view();
}
