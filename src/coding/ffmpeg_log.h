#pragma once

// FFmpeg's own messages. Outside the camera layer the library writes nothing to the host's
// standard error, so what FFmpeg logs (decoder errors on broken frames, for one) is dropped.

namespace livecam {

// Drops every message FFmpeg logs from now on, process-wide. Every codec set-up calls it.
void silence_ffmpeg_log();

}  // namespace livecam
