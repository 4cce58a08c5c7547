#pragma once

// The fixed settings of the actor's H.264 stream and the libx264 encoder that makes it.

#include "ffmpeg/ffmpeg_handles.h"

namespace livecam {

inline constexpr int coded_width = 320;
inline constexpr int coded_height = 240;

// Opens libx264 for 320 x 240 YUV420P pictures at 10 a second, constant quantizer 34, key
// frames at most 10 pictures apart with their parameter sets in-band. The weak profile keeps
// the analysis light for low-end processors. Throws std::runtime_error naming what is missing
// or failed.
// With low_latency, the same stream without its delay: no B-frames, no lookahead, and each
// picture comes out of the call that takes it in.
codec_context_ptr open_h264_encoder(bool weak_profile, bool low_latency = false);

}  // namespace livecam
