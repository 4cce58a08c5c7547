#pragma once

// H.264 encoder for 320 x 240 BGR24 pictures. The coding part owns this header; the free
// functions below are what the actor relies on. The owner allocates the record empty
// (`new video_encoder{}`), sets it up with init_encoder and releases it with free_encoder.

namespace livecam {

inline constexpr int encoded_buffer_size = 65536;

struct video_encoder;  // defined by the coding part; complete in this header

// Throws std::runtime_error naming what is missing when the encoder cannot be set up.
void init_encoder(video_encoder& encoder);
// Encodes one 320 x 240 BGR24 picture (230400 bytes) into output (encoded_buffer_size
// bytes). Returns the coded byte count, 0 while pictures are held back, negative on error.
int encode_frame(video_encoder& encoder, const unsigned char* picture, unsigned char* output);
// Releases everything the record holds and the record itself; null is fine.
void free_encoder(video_encoder* encoder);

bool is_weak_cpu();

}  // namespace livecam
