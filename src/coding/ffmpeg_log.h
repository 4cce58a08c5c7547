#pragma once

// FFmpeg's own messages. Outside the camera layer the library writes nothing to the host's
// standard error: what FFmpeg logs (decoder errors on broken frames, for one) goes to the
// host's log handler (livecam/log.h) when one is set, at warning level and more severe and
// at most log_rate_limit::messages_per_second of them a second, and nowhere otherwise.

namespace livecam {

// Sends every message FFmpeg logs from now on, process-wide, the way above. Every codec
// set-up calls it.
void route_ffmpeg_log();

}  // namespace livecam
