// The echo canceller on a synthetic echo path: the played reference, delayed
// 40 to 120 ms and coloured by a short room response, reaches the microphone
// at -6 dB; a near-end voice joins after 10 s and talks over it. Prints, per
// delay and canceller setting, the echo return loss enhancement after
// convergence (echo-only stretch, against the unprocessed microphone: the
// baseline of the same run) and the near-end voice's level change during
// double talk, and how many times faster than real time it ran.

#include "voice/EchoCanceller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int rate = yb::EchoCanceller::sampleRate;
constexpr int frame = yb::EchoCanceller::frameSize;
constexpr double seconds = 24.0;
constexpr double nearStart = 10.0;

struct Lcg
{
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / (double) (1u << 23) - 1.0);
    }
};

// Voiced speech, roughly: a pitch pulse train with breath noise through two
// formant resonators, in syllables of a few per second with pauses.
std::vector<float> speechLike (double pitchHz, double syllableHz, uint32_t seed, double level)
{
    std::vector<float> out ((size_t) (seconds * rate));
    Lcg noise { seed };
    double phase = 0.0;
    struct Resonator { double a1, a2, y1 = 0, y2 = 0; } formants[2];
    const double freqs[2] = { 700.0, 1800.0 };
    for (int f = 0; f < 2; ++f)
    {
        const double r = std::exp (-pi * 120.0 / rate);
        formants[f].a1 = 2.0 * r * std::cos (2.0 * pi * freqs[f] / rate);
        formants[f].a2 = -r * r;
    }

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        const double wobble = 1.0 + 0.08 * std::sin (2.0 * pi * 0.7 * t);
        phase += pitchHz * wobble / rate;
        double excitation = 0.0;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            excitation = 1.0;
        }
        excitation += 0.05 * noise.next();

        double y = 0.0;
        for (auto& f : formants)
        {
            const double v = excitation + f.a1 * f.y1 + f.a2 * f.y2;
            f.y2 = f.y1;
            f.y1 = v;
            y += v;
        }

        const double syllable = std::max (0.0, std::sin (2.0 * pi * syllableHz * t));
        const bool pause = std::fmod (t, 3.0) > 2.4;
        out[i] = (float) (y * syllable * (pause ? 0.0 : 1.0));
    }

    double energy = 0.0;
    for (float v : out)
        energy += (double) v * v;
    const double gain = level / std::sqrt (energy / (double) out.size());
    for (auto& v : out)
        v = (float) (v * gain);
    return out;
}

// The reference delayed and through a decaying room response, at -6 dB.
std::vector<float> echoOf (const std::vector<float>& played, int delayMs)
{
    const int delay = delayMs * rate / 1000;
    std::vector<float> taps (240);
    Lcg noise { 7u };
    double energy = 0.0;
    for (size_t k = 0; k < taps.size(); ++k)
    {
        taps[k] = (float) (std::exp (-(double) k / 40.0) * (k == 0 ? 1.0 : 0.5 * noise.next()));
        energy += (double) taps[k] * taps[k];
    }
    for (auto& t : taps)
        t = (float) (t * 0.5 / std::sqrt (energy));

    std::vector<float> out (played.size(), 0.0f);
    for (size_t i = (size_t) delay; i < out.size(); ++i)
    {
        double acc = 0.0;
        for (size_t k = 0; k < taps.size() && k + (size_t) delay <= i; ++k)
            acc += taps[k] * played[i - (size_t) delay - k];
        out[i] = (float) acc;
    }
    return out;
}

int16_t toShort (float v)
{
    return (int16_t) std::clamp ((int) std::lrint (v * 32767.0f), -32768, 32767);
}

double power (const std::vector<float>& x, double from, double to)
{
    double sum = 0.0;
    const auto a = (size_t) (from * rate), b = (size_t) (to * rate);
    for (size_t i = a; i < b; ++i)
        sum += (double) x[i] * x[i];
    return sum / (double) (b - a) + 1.0e-20;
}

struct Setting
{
    const char* name;
    yb::EchoCanceller::Options options;
    int reportedDelayOffsetMs; // added to the true delay when reported
};

std::vector<float> run (const Setting& setting, const std::vector<float>& played, const std::vector<float>& mic,
                        int delayMs)
{
    yb::EchoCanceller canceller (setting.options);
    std::vector<float> out (mic.size(), 0.0f);
    int16_t reference[frame], capture[frame];

    for (size_t at = 0; at + frame <= mic.size(); at += frame)
    {
        for (int i = 0; i < frame; ++i)
        {
            reference[i] = toShort (played[at + (size_t) i]);
            capture[i] = toShort (mic[at + (size_t) i]);
        }
        canceller.played (reference);
        // The estimating canceller is told nothing: it finds the delay itself.
        const bool told = setting.options.delay == yb::EchoCanceller::Delay::reported;
        canceller.captured (capture, told ? delayMs + setting.reportedDelayOffsetMs : 0);
        for (int i = 0; i < frame; ++i)
            out[at + (size_t) i] = (float) capture[i] / 32768.0f;
    }
    return out;
}
} // namespace

int main()
{
    using Delay = yb::EchoCanceller::Delay;
    const Setting settings[] = {
        { "no echo cancellation (baseline)", { false, true, true, false, Delay::reported }, 0 },
        { "delay estimated by the canceller", { true, true, true, false, Delay::estimated }, 0 },
        { "delay reported exactly", { true, true, true, false, Delay::reported }, 0 },
        { "delay reported 20 ms short", { true, true, true, false, Delay::reported }, -20 },
        { "delay reported 30 ms long", { true, true, true, false, Delay::reported }, 30 },
        { "estimated, with gain control", { true, true, true, true, Delay::estimated }, 0 },
        { "reported exactly, with gain control", { true, true, true, true, Delay::reported }, 0 },
    };

    const auto played = speechLike (120.0, 3.1, 11u, 0.1);
    auto nearVoice = speechLike (210.0, 3.7, 23u, 0.05);
    std::fill (nearVoice.begin(), nearVoice.begin() + (std::ptrdiff_t) (nearStart * rate), 0.0f);

    std::printf ("%-38s %8s %10s %14s %12s\n", "setting", "delay", "ERLE dB", "near-end dB", "x real time");
    for (int delayMs : { 40, 80, 120 })
    {
        const auto echo = echoOf (played, delayMs);
        std::vector<float> mic (played.size());
        Lcg hiss { 99u };
        for (size_t i = 0; i < mic.size(); ++i)
            mic[i] = echo[i] + nearVoice[i] + 0.0005f * hiss.next();

        for (const auto& setting : settings)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto out = run (setting, played, mic, delayMs);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            // Echo only, after five seconds to converge.
            const double erle = 10.0 * std::log10 (power (mic, 5.0, nearStart) / power (out, 5.0, nearStart));
            // Double talk: what came out against the near-end voice alone.
            const double nearChange = 10.0 * std::log10 (power (out, nearStart + 2.0, seconds)
                                                         / power (nearVoice, nearStart + 2.0, seconds));
            std::printf ("%-38s %5d ms %10.1f %14.1f %12.0f\n", setting.name, delayMs, erle, nearChange,
                         seconds / took.count());
        }
    }
    return 0;
}
