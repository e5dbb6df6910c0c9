#pragma once

// The encoder's input: a WAV, AIFF or AU file read through libsndfile, or headerless 16-bit PCM.

#include "SoundFiles.h"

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
    Sndfile file;
    SF_INFO info{};
    bool headerless = false;
    // Set when the header's length could not be trusted and the samples were read to the end of the file.
    std::string lengthNote;
};

// Opens path (already open as fd) for reading, or fails with a message that names it.
SoundInput openSoundInput(const std::string& path, int fd, const RawLayout& raw);

} // namespace l3
