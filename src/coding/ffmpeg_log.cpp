#include "coding/ffmpeg_log.h"

#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "coding/log_rate_limit.h"
#include "logging/log_handler.h"
#include "support/mutex.h"

namespace livecam {

namespace {

constexpr const char* suppression_notice =
    "FFmpeg: more than 20 messages in one second; the rest of this second's are suppressed";
static_assert(log_rate_limit::messages_per_second == 20, "the notice names the limit");

mutex limit_lock;
log_rate_limit limit LIVECAM_GUARDED_BY(limit_lock);

livecam_log_level host_level(int ffmpeg_level) {
    return ffmpeg_level <= AV_LOG_ERROR ? LIVECAM_LOG_ERROR : LIVECAM_LOG_WARNING;
}

// FFmpeg's log callback: it may run on any thread that calls into FFmpeg.
void forward_message(void* context, int level, const char* format, std::va_list arguments) {
    if (level >= 0) level &= 0xff;  // the bits above are a colour hint for terminals
    if (level > AV_LOG_WARNING || !log_handler_set()) return;
    char line[1024];
    int print_prefix = 1;  // each message is a line of its own, with its "[codec @ address]"
    if (av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix) <
        0)
        return;
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    if (length == 0) return;
    line[length] = '\0';

    log_rate_limit::verdict verdict;
    {
        const mutex_lock guard(limit_lock);
        verdict = limit.admit(log_rate_limit::clock::now());
    }
    if (verdict == log_rate_limit::verdict::pass)
        log_to_host(host_level(level), line);
    else if (verdict == log_rate_limit::verdict::announce_suppression)
        log_to_host(LIVECAM_LOG_WARNING, suppression_notice);
}

}  // namespace

void route_ffmpeg_log() {
    av_log_set_callback(forward_message);
}

}  // namespace livecam
