/*
 * Measures how much worse a candidate encode is than a reference encode of the same original, and
 * makes a test signal to encode. compareEncodes() sums squared errors per frame for both decodes,
 * derives the overall signal-to-noise ratios from those sums, then looks for the frame where the
 * candidate loses most. All three signals must be aligned and equally long, as they are compared
 * value by value. musicLike() needs no input files and gives the same samples on each call.
 */
#include "EncodeQuality.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

std::vector<double> frameErrors(const std::vector<short>& original, const std::vector<short>& decoded,
                                std::size_t frameValues)
{
    // Rounds up, so a partial last frame has its own entry: 2500 values at 1152 a frame give 3.
    std::vector<double> errors((original.size() + frameValues - 1) / frameValues, 0.0);
    for (std::size_t i = 0; i < original.size(); ++i) {
        const double difference = static_cast<double>(decoded[i]) - original[i];
        errors[i / frameValues] += difference * difference;
    }
    return errors;
}

double snrDb(const std::vector<short>& original, const std::vector<double>& errors)
{
    double signal = 0;
    for (short value : original)
        signal += static_cast<double>(value) * value;
    double noise = 0;
    for (double error : errors)
        noise += error;
    // The lower limit on noise keeps a perfect copy from dividing by zero. Signal energy 100 times
    // the noise gives 20 dB.
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

} // namespace

EncodeComparison compareEncodes(const std::vector<short>& original, const std::vector<short>& reference,
                                const std::vector<short>& candidate, int channels, std::size_t frameSamples)
{
    EncodeComparison result;
    // Equal lengths are what allow frameErrors() to index the decoded signal by the original's
    // positions; otherwise the default result goes back.
    if (original.empty() || reference.size() != original.size() || candidate.size() != original.size())
        return result;
    const std::size_t frameValues = frameSamples * static_cast<std::size_t>(channels);
    const std::vector<double> referenceErrors = frameErrors(original, reference, frameValues);
    const std::vector<double> candidateErrors = frameErrors(original, candidate, frameValues);
    result.referenceSnrDb = snrDb(original, referenceErrors);
    result.candidateSnrDb = snrDb(original, candidateErrors);
    double mean = 0;
    for (double error : referenceErrors)
        mean += error;
    mean /= static_cast<double>(referenceErrors.size());
    // Keeps frames the reference codes almost perfectly from dominating. With a mean error of 1000
    // the floor is 1, so a candidate error of 10 against 0.001 counts as 10 dB, not 40.
    const double floor = std::max(mean / 1000.0, 1e-9);
    result.worstFrameExcessDb = -1e9;
    for (std::size_t f = 0; f < referenceErrors.size(); ++f) {
        const double excess =
            10.0 * std::log10(std::max(candidateErrors[f], 1e-12) / std::max(referenceErrors[f], floor));
        if (excess > result.worstFrameExcessDb) {
            result.worstFrameExcessDb = excess;
            result.worstFrame = f;
        }
    }
    return result;
}

std::vector<short> musicLike(int rate, int channels, double seconds)
{
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<short> samples(frames * static_cast<std::size_t>(channels));
    const double twoPi = 2 * std::numbers::pi;
    // A fixed seed makes the noise repeatable. It must not be zero, as xorshift would then stay at
    // zero.
    unsigned noise = 2463534242u;
    auto random = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return static_cast<double>(noise) / 2147483648.0 - 1.0;
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double inSection = std::fmod(t, 2.0);
        // Sections last 2 s and repeat after 10 s: t = 7.3 is section 3, 1.3 s in.
        const int section = static_cast<int>(t / 2.0) % 5;
        for (int c = 0; c < channels; ++c) {
            double value = 0;
            switch (section) {
            case 0: // a chord with vibrato over a little noise
            case 3:
                for (int k = 0; k < 4; ++k) {
                    const double hz = 110.0 * std::pow(2.0, (k * 4 + section + c * 3) / 12.0);
                    value += 0.15 * std::sin(twoPi * hz * t + 0.3 * std::sin(twoPi * 5 * t));
                }
                value += 0.01 * random();
                break;
            case 1: // bursts of noise, a tenth of a second each, between quiet tones
                value = std::fmod(inSection, 0.4) < 0.1 ? 0.7 * random() : 0.05 * std::sin(twoPi * 880 * t);
                break;
            case 2: // silence
                break;
            case 4: // a sweep from 50 Hz to 15 kHz
                // The frequency is the slope of the bracket, 50 + 7475 * inSection, which reaches
                // 15000 Hz at 2 s; hence the division by 4, not 2.
                value =
                    0.4
                    * std::sin(twoPi * (50.0 * inSection + (15000.0 - 50.0) / 4.0 * inSection * inSection) + c * 0.5);
                break;
            }
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<short>(std::clamp(value, -1.0, 1.0) * 32000);
        }
    }
    return samples;
}
