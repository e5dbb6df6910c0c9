/*
 * Feeds PCM samples to libmp3lame and appends the MP3 bytes it returns to a vector owned by the
 * caller. Both encodeSamples overloads, for 16-bit and float input, share one chunked loop and
 * differ in the library calls they pass to it. Calls may follow one another on the same encoder,
 * and flushEncoder has to come after the last, since the library holds samples back between calls.
 * On an error the vector is cut back to its length before the failed call, and the failure is
 * thrown.
 */
#include "LameEncode.h"

#include "ToolSupport.h"

#include <algorithm>
#include <string>

namespace l3 {

namespace {

// At most this many frames per call, so the output room stays small.
constexpr std::size_t Chunk = 8192;

// libmp3lame's bound for one call: 1.25 times the samples plus 7200 bytes.
constexpr std::size_t roomFor(std::size_t frames)
{
    // Multiplies before dividing, so the integer division loses less than one byte. A full chunk
    // gives 8192 * 5 / 4 + 7200 = 17440 bytes.
    return frames * 5 / 4 + 7200;
}

// `frames` counts samples per channel. With two channels the data is interleaved; otherwise it is
// passed as the left channel alone, so `channels` must be 1 or 2 and match the encoder's setup.
// With no frames, `out` is unchanged.
template <typename Sample, typename Interleaved, typename Planar>
void encodeChunks(lame_global_flags* lame, const Sample* samples, std::size_t frames, int channels,
                  std::vector<std::uint8_t>& out, Interleaved interleaved, Planar planar)
{
    for (std::size_t at = 0; at < frames; at += Chunk) {
        const std::size_t n = std::min(Chunk, frames - at);
        const std::size_t before = out.size();
        out.resize(before + roomFor(n));
        // An offset in frames becomes one in samples: the second stereo chunk starts at 8192 * 2 =
        // 16384.
        const Sample* from = samples + at * static_cast<std::size_t>(channels);
        const int room = static_cast<int>(roomFor(n));
        const int bytes = channels == 2 ? interleaved(lame, from, static_cast<int>(n), out.data() + before, room)
                                        : planar(lame, from, nullptr, static_cast<int>(n), out.data() + before, room);
        // A negative result is an error code, not a length, so the unused room is removed before
        // failing.
        if (bytes < 0) {
            out.resize(before);
            fail("libmp3lame failed while encoding (code " + std::to_string(bytes) + ")");
        }
        // Keeps just the bytes produced. That may be none, when the library is still collecting
        // samples for a frame.
        out.resize(before + static_cast<std::size_t>(bytes));
    }
}

} // namespace

void encodeSamples(lame_global_flags* lame, const short* samples, std::size_t frames, int channels,
                   std::vector<std::uint8_t>& out)
{
    // libmp3lame takes interleaved samples through a pointer to non-const, but only reads them.
    encodeChunks(
        lame, samples, frames, channels, out,
        [](lame_global_flags* l, const short* pcm, int n, unsigned char* mp3, int room) {
            return lame_encode_buffer_interleaved(l, const_cast<short*>(pcm), n, mp3, room);
        },
        [](lame_global_flags* l, const short* pcm, std::nullptr_t, int n, unsigned char* mp3, int room) {
            return lame_encode_buffer(l, pcm, nullptr, n, mp3, room);
        });
}

void encodeSamples(lame_global_flags* lame, const float* samples, std::size_t frames, int channels,
                   std::vector<std::uint8_t>& out)
{
    encodeChunks(
        lame, samples, frames, channels, out,
        [](lame_global_flags* l, const float* pcm, int n, unsigned char* mp3, int room) {
            return lame_encode_buffer_interleaved_ieee_float(l, pcm, n, mp3, room);
        },
        [](lame_global_flags* l, const float* pcm, std::nullptr_t, int n, unsigned char* mp3, int room) {
            return lame_encode_buffer_ieee_float(l, pcm, nullptr, n, mp3, room);
        });
}

// Gets the last frames out of the encoder; without it the end of the sound would be missing. There
// are no new samples, so the room for a full chunk is more than the 7200 bytes the library asks
// for.
void flushEncoder(lame_global_flags* lame, std::vector<std::uint8_t>& out)
{
    const std::size_t before = out.size();
    out.resize(before + roomFor(Chunk));
    const int bytes = lame_encode_flush(lame, out.data() + before, static_cast<int>(roomFor(Chunk)));
    if (bytes < 0) {
        out.resize(before);
        fail("libmp3lame failed while finishing (code " + std::to_string(bytes) + ")");
    }
    out.resize(before + static_cast<std::size_t>(bytes));
}

} // namespace l3
