#pragma once

// H.264 encoder for 320 x 240 BGR24 pictures. The coding part owns this header; the free
// functions below are what the actor relies on. The owner allocates the record empty
// (`new video_encoder{}`), sets it up with init_encoder and releases it with free_encoder.

#include <cstdint>
#include <memory>
#include <vector>

#include "ffmpeg/ffmpeg_handles.h"

namespace livecam {

inline constexpr int encoded_buffer_size = 65536;

struct video_encoder {
    codec_context_ptr context;  // the opened libx264 encoder
    frame_ptr picture;          // the YUV420P picture handed to the encoder, reused
    std::vector<unsigned char> conversion_work;  // for the colour conversion into it
    packet_ptr packet;  // takes each coded picture before it is copied out, reused
    std::int64_t next_timestamp = 0;
    bool key_frame_requested = false;  // the next picture in is coded as a key frame
    bool weak_profile = false;
    bool low_latency = false;  // the context codes without B-frames or lookahead
};

// Throws std::runtime_error naming what is missing when the encoder cannot be set up.
// Takes the profile from is_weak_cpu().
void init_encoder(video_encoder& encoder);
// The same with the profile chosen by the caller: true for the light one.
void init_encoder(video_encoder& encoder, bool weak_profile);
// Encodes one 320 x 240 BGR24 picture (230400 bytes) into output (encoded_buffer_size
// bytes). Returns the coded byte count, 0 while pictures are held back, negative on error.
// A coded picture larger than the buffer is dropped with a negative result.
int encode_frame(video_encoder& encoder, const unsigned char* picture, unsigned char* output);
// The same into an output buffer of `capacity` bytes.
int encode_frame(video_encoder& encoder, const unsigned char* picture, unsigned char* output,
                 int capacity);
// Releases everything the record holds and the record itself; null is fine.
void free_encoder(video_encoder* encoder);

struct encoder_release {
    void operator()(video_encoder* encoder) const { free_encoder(encoder); }
};
using encoder_ptr = std::unique_ptr<video_encoder, encoder_release>;

// Makes the next picture handed to encode_frame a key frame (an IDR picture that starts
// with its sequence parameter set); it comes out within the encoder's usual delay.
void request_key_frame(video_encoder& encoder);

// Switches between the stream with B-frames and lookahead (off, the setting at set-up) and
// the one without (on), whose pictures each come out of the call that takes them in. A
// switch opens the encoder afresh with the same profile, key frame interval and stream
// layout, so the next picture handed to encode_frame is coded as a key frame; pictures the
// encoder still held are dropped. Throws std::runtime_error when the encoder cannot be opened,
// leaving the encoder as it was.
void set_low_latency(video_encoder& encoder, bool on);

// Whether this machine should get the light encoder profile (see processor_probe.h).
bool is_weak_cpu();

}  // namespace livecam
