#pragma once

// How close two encodes of the same sound come to it: whole-file signal-to-noise ratio, and each frame's
// error energy against the other encode's. Plain C++, for the tests and the benchmark alike.

#include <cstddef>
#include <vector>

struct EncodeComparison
{
    double referenceSnrDb = 0; // the serial encode
    double candidateSnrDb = 0; // the parallel encode
    // Highest over frames of the candidate's error energy above the reference's (dB); a reference frame
    // quieter than a thousandth of the average frame error counts as that floor.
    double worstFrameExcessDb = 0;
    std::size_t worstFrame = 0;
};

// All three interleaved with `channels`, of the same length; `frameSamples` per channel make a frame.
EncodeComparison compareEncodes(const std::vector<short>& original, const std::vector<short>& reference,
                                const std::vector<short>& candidate, int channels, std::size_t frameSamples = 1152);

// Music-like test material, interleaved: chords with vibrato, noise bursts, silence and a sweep, two
// seconds each, in turn.
std::vector<short> musicLike(int rate, int channels, double seconds);
