#include "coding/ffmpeg_log.h"

#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

namespace livecam {

namespace {

void drop_message(void* /*context*/, int /*level*/, const char* /*format*/,
                  std::va_list /*arguments*/) {}

}  // namespace

void silence_ffmpeg_log() {
    av_log_set_callback(drop_message);
}

}  // namespace livecam
