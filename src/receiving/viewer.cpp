/*
 * Forwards each public viewer call to its hidden impl, so the exported class holds one pointer.
 * The destructor is defaulted here, where impl is complete, so the unique_ptr can delete it.
 */
#include "livecam/viewer.h"

#include "receiving/viewer_impl.h"

viewer::viewer(int id) : impl_(std::make_unique<impl>(id)) {}

viewer::~viewer() = default;

void viewer::reset_receive_destation(const char* host, const char* /*unused*/) {
    impl_->reset_destination(host);
}

void viewer::reset_view_positon(std::int64_t window, int x, int y, int width, int height) {
    impl_->reset_view(window, x, y, width, height);
}

void viewer::start_view() {
    impl_->start();
}

void viewer::stop_view() {
    impl_->stop();
}

void viewer::reset_actor_id(int id) {
    impl_->set_actor_id(id);
}

void viewer::force_redraw() {
    impl_->redraw_view();
}

livecam_viewer_statistics viewer::statistics() const {
    return impl_->statistics();
}
