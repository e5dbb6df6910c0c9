#pragma once

// The encoder's input: a WAV, AIFF or AU file read through libsndfile, or headerless 16-bit PCM.

#include "SoundFiles.h"
#include "StreamRelay.h"

#include <memory>
#include <string>

namespace l3 {

// How headerless input is laid out, from the command line.
struct RawLayout
{
    long long rate = 44100;
    long long channels = 2;
    bool bigEndian = false;
    bool asked = false; // the user said the input is headerless (-tfc or -tfs)
};

struct SoundInput
{
    std::unique_ptr<StreamRelay> relay; // input that is not a regular file; it outlives `file`, which reads it
    Sndfile file;
    SF_INFO info{}; // info.frames is -1 where a stream does not say its length
    bool headerless = false;
    // Set when the header's length could not be trusted and the samples were read to the end of the file.
    std::string lengthNote;
};

// Opens path (already open as fd) for reading, or fails with a message that names it.
SoundInput openSoundInput(const std::string& path, int fd, const RawLayout& raw);

// To be called once the samples have been read (`framesRead` of them) and before the output is kept. A file was
// checked when it was opened; a stream is checked here, now that its end is known: it fails when the stream ends
// inside a sample frame, and sets lengthNote as for a file.
void finishReading(SoundInput& input, const std::string& path, long long framesRead);

} // namespace l3
