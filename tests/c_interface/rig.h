#ifndef LIVECAM_TESTS_C_INTERFACE_RIG_H
#define LIVECAM_TESTS_C_INTERFACE_RIG_H

/* What the C tests need around the library, behind C functions: the real relay program, a
   real window to draw into and read back, the test stamp, the test camera and a clock. Each
   platform has its own definitions (x11/, win32/). Functions that can fail print why to the
   standard error stream and return null or -1. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The relay program listening on port 3001 until rig_stop_relay; returns once it listens. Its
   address is one of the case's own, the one a gtest test of the name case_name would get
   (support/test_address.h), so that cases run in parallel; 127.0.0.1 under Wine, which binds
   a Windows socket to exactly the address asked for only when an interface has it. */
typedef struct rig_relay rig_relay;
rig_relay* rig_start_relay(const char* case_name);
const char* rig_relay_address(const rig_relay* relay);
void rig_stop_relay(rig_relay* relay);
/* Whether the relay is still running. */
int rig_relay_running(rig_relay* relay);

/* A shown top-level window with a black client area of width x height. */
typedef struct rig_window rig_window;
rig_window* rig_open_window(int width, int height);
void rig_close_window(rig_window* window);
/* The window reference a host passes to the library. */
int64_t rig_window_reference(const rig_window* window);
/* 1 and the frame counter of the test stamp shown in the rectangle, 0 when it shows none. */
int rig_shown_stamp(const rig_window* window, int x, int y, int width, int height,
                    uint32_t* frame_counter);

/* Turns the test camera on and returns its index in the device list, or -1. Call it before
   anything lists the devices. */
int rig_test_camera_index(void);

/* A monotonic clock in milliseconds, and a pause of the calling thread. */
int64_t rig_now_ms(void);
void rig_pause_ms(int milliseconds);

#ifdef __cplusplus
}
#endif

#endif
