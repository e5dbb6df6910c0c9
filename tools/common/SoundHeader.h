#pragma once

// Where a sound file's samples lie and how many bytes its header says they take, read from the header itself,
// so a short file is told from a long one without relying on a library's log text.

#include <optional>
#include <span>

namespace l3 {

struct DataChunk
{
    long long offset = 0;          // where the first sample byte is
    std::optional<long long> size; // bytes the header announces; empty for the "unknown length" placeholders
    long long frameBytes = 0;      // bytes per sample frame (or per block), 0 where the header does not say
};

// The data chunk of a WAV (RIFF, RIFX, RF64), Wave64, AIFF/AIFC or AU file; empty for anything else.
std::optional<DataChunk> readDataChunk(int fd);
// The same, from the first bytes of a stream; empty too when they end before the data chunk begins.
std::optional<DataChunk> readDataChunk(std::span<const unsigned char> start);

} // namespace l3
