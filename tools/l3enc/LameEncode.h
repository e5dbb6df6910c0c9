#pragma once

// The libmp3lame calls that turn samples into MP3 bytes, with the output room its documentation asks for.

#include <lame/lame.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace l3 {

// Encodes `frames` interleaved sample frames of `channels` channels, appending the bytes to `out`; fails
// (l3::Failure) with libmp3lame's code.
void encodeSamples(lame_global_flags* lame, const short* samples, std::size_t frames, int channels,
                   std::vector<std::uint8_t>& out);
void encodeSamples(lame_global_flags* lame, const float* samples, std::size_t frames, int channels,
                   std::vector<std::uint8_t>& out);
// The frames libmp3lame still holds, appended to `out`.
void flushEncoder(lame_global_flags* lame, std::vector<std::uint8_t>& out);

} // namespace l3
