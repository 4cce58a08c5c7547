/*
 * Passes each public actor call straight to its hidden impl, which does all the work, so the
 * exported class holds just one pointer. The destructor is defaulted here, where impl is a
 * complete type, as std::unique_ptr needs in order to delete it.
 */
#include "livecam/actor.h"

#include "sending/actor_impl.h"

actor::actor(int id) : impl_(std::make_unique<impl>(id)) {}

actor::~actor() = default;

bool actor::start_view() {
    return impl_->start_view();
}

void actor::stop_view() {
    impl_->stop_view();
}

bool actor::start_send() {
    return impl_->start_send();
}

void actor::stop_send() {
    impl_->stop_send();
}

bool actor::reset_device_index(int index) {
    return impl_->reset_device_index(index);
}

void actor::reset_view_position(std::int64_t window, int x, int y, int width, int height) {
    impl_->reset_view_position(window, x, y, width, height);
}

void actor::reset_send_destination(const char* host, const char* /*port: always 3001*/) {
    impl_->reset_send_destination(host);
}

void actor::reset_publish_key(const char* key) {
    impl_->reset_publish_key(key);
}

void actor::force_redraw() {
    impl_->force_redraw();
}

void actor::reset_low_latency(bool on) {
    impl_->reset_low_latency(on);
}

livecam_actor_statistics actor::statistics() const {
    return impl_->statistics();
}
