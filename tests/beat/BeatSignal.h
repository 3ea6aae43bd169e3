#pragma once
// Beat pieces whose every sample tells where in the stream it came from, so
// that a test can check any played sample against the pushed stream.

#include "beat/PlaybackQueue.h"
#include "protocol/Piece.h"

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace yb::test
{
// Exactly representable, different on each channel and for nearby positions.
inline float signalAt (int channel, int64_t position)
{
    return (float) ((position * 7 + channel * 500) % 1000) / 1024.0f - 0.5f;
}

// A piece of the stream at 120 bpm in 4/4 (or as given), with its ppq taken
// from its position.
inline Piece signalPiece (int64_t start, int numSamples, double sampleRate = 48000.0, int channels = 2,
                          int numerator = 4, int denominator = 4)
{
    Piece piece;
    piece.startSample = start;
    piece.sampleRate = sampleRate;
    piece.numerator = numerator;
    piece.denominator = denominator;
    piece.ppq = (double) start * piece.bpm / (sampleRate * 60.0);
    piece.bar = (int) (piece.ppq / (numerator * 4.0 / denominator));
    piece.audio.setSize (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            piece.audio.setSample (ch, i, signalAt (ch, start + i));

    return piece;
}

// A block of output channels for the audio side of a test.
struct Outputs
{
    Outputs (int channels, int samples) : data ((size_t) channels, std::vector<float> ((size_t) samples, 0.0f))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    void clear()
    {
        for (auto& channel : data)
            std::fill (channel.begin(), channel.end(), 0.0f);
    }

    float* const* get() { return pointers.data(); }
    int channels() const { return (int) data.size(); }
    int samples() const { return (int) data[0].size(); }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};
} // namespace yb::test

namespace yb::test
{
// Keeps the runs of one block without allocating, so that it can listen on
// the audio thread.
struct RunLog
{
    void operator() (const PlaybackQueue::Run& run) YB_NONBLOCKING
    {
        if (count < (int) runs.size())
            runs[(size_t) count++] = run;
    }

    std::array<PlaybackQueue::Run, 64> runs {};
    int count = 0;
};

// The first sample of a logged run that differs from the pushed stream, as
// text; empty when every sample is right. A live run is heard on the first two
// outputs only, a replayed one left on output 0 and right on all the others.
inline std::string wrongSample (const RunLog& log, const Outputs& out)
{
    for (int r = 0; r < log.count; ++r)
    {
        const auto& run = log.runs[(size_t) r];
        for (int ch = 0; ch < out.channels(); ++ch)
        {
            const auto source = run.replayed ? std::min (ch, 1) : ch;
            for (int i = 0; i < run.count; ++i)
            {
                const auto expected = source < 2 ? signalAt (source, run.position + i) : 0.0f;
                const auto actual = out.data[(size_t) ch][(size_t) (run.offset + i)];
                if (actual != expected)
                    return "output " + std::to_string (ch) + " at position " + std::to_string (run.position + i)
                         + (run.replayed ? " (replayed)" : " (live)");
            }
        }
    }
    return {};
}

// What was heard, as spans of the stream: consecutive runs of the same kind
// that continue each other are joined, unless silence came between them.
struct Span
{
    bool replayed;
    int64_t start;
    int64_t end;
    bool operator== (const Span&) const = default;
};

inline void addSpans (std::vector<Span>& spans, const RunLog& log, bool afterSilence)
{
    for (int r = 0; r < log.count; ++r)
    {
        const auto& run = log.runs[(size_t) r];
        const auto joins = ! (afterSilence && r == 0) && ! spans.empty() && spans.back().replayed == run.replayed
                        && spans.back().end == run.position;
        if (joins)
            spans.back().end += run.count;
        else
            spans.push_back ({ run.replayed, run.position, run.position + run.count });
    }
}

inline std::ostream& operator<< (std::ostream& os, const Span& s)
{
    return os << (s.replayed ? "replayed " : "live ") << s.start << ".." << s.end;
}
} // namespace yb::test
