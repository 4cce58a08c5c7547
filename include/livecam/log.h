#ifndef LIVECAM_LOG_H
#define LIVECAM_LOG_H

/*
 * Where the library's messages go. Without a handler, the camera layer writes its messages to
 * the standard error stream ("Failed running camera!" and the like) and FFmpeg's are dropped.
 * With a handler, both go to it instead: the camera layer's in their own words, FFmpeg's of
 * warning level and more severe, as FFmpeg formats them ("[h264 @ 0x...] ..."), at most 20 a
 * second, then one line saying that the rest of that second's are suppressed.
 *
 * The handler may be called from any of the library's threads, from several at once, and
 * must return quickly. It must not set a handler itself. Setting a handler takes effect at
 * once for every thread; once the call returns, the previous handler is not called again, so
 * its context may be released.
 */

#include "livecam/export.h"

#ifdef __cplusplus
#include <functional>
extern "C" {
#endif

typedef enum livecam_log_level {
    LIVECAM_LOG_ERROR = 0,
    LIVECAM_LOG_WARNING = 1,
    LIVECAM_LOG_INFO = 2,
    LIVECAM_LOG_DEBUG = 3
} livecam_log_level;

/* message: one line without its line end, valid during the call. */
typedef void (*livecam_log_handler)(livecam_log_level level, const char* message, void* context);

/* Sends the library's messages to handler, which gets context with each; a null handler goes
   back to the standard error stream for the camera layer and nowhere for FFmpeg. */
LIVECAM_API void LIVECAM_CALL livecam_set_log_handler(livecam_log_handler handler, void* context);

#ifdef __cplusplus
}

namespace livecam {

// The same for C++ hosts; an empty function sets no handler.
LIVECAM_API void set_log_handler(std::function<void(livecam_log_level, const char*)> handler);

}  // namespace livecam
#endif

#endif /* LIVECAM_LOG_H */
