/*
 * Checks the conversion of a stream of pieces from one sample rate to another. The tests feed a
 * Resampler pieces built by signalPiece, some with their samples overwritten, and look at the
 * optional result: start position, ppq, length and samples. The Resampler keeps state between
 * calls (primed, nextPosition, history), so pieces must arrive in stream order, and one that does
 * not start at nextPosition begins a new stream. Covered are pieces passed through, continued,
 * restarted, refused, and too short to give any output.
 */
#include "beat/Resampler.h"
#include "beat/BeatSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace yb
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Takes position, ppq and rate from signalPiece and overwrites the samples. The phase comes from
// the absolute position start + i, so adjacent pieces join without a step, and each channel is
// shifted by ch radians so that mixed-up channels would show.
Piece sinePiece (int64_t start, int numSamples, double rate, double frequency, int channels = 2)
{
    auto piece = test::signalPiece (start, numSamples, rate, channels);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            piece.audio.setSample (ch, i, (float) std::sin (2.0 * pi * frequency * (double) (start + i) / rate + ch));
    return piece;
}

// Copies the channel into a vector so that one EXPECT_EQ compares both length and exact sample
// values.
std::vector<float> channelOf (const Piece& piece, int ch)
{
    const auto* data = piece.audio.getReadPointer (ch);
    return { data, data + piece.audio.getNumSamples() };
}
} // namespace

TEST (Resampler, PassesPiecesThatNeedNoConversionUnchanged)
{
    struct Case
    {
        const char* what;
        double pieceRate;
        double targetRate;
        int channels;
    };
    // Both 48000.2 and 47999.9 round to 48000, so that pair counts as equal. The other rows lack
    // something a conversion needs: channels or a usable rate on either side.
    const Case cases[] = {
        { "same rate", 48000.0, 48000.0, 2 },
        { "rates equal once rounded", 48000.2, 47999.9, 2 },
        { "no channels", 44100.0, 48000.0, 0 },
        { "no target rate", 44100.0, 0.0, 2 },
        { "a rate no audio has", 1.0, 48000.0, 2 },
        { "a negative rate", -44100.0, 48000.0, 1 },
    };

    for (const auto& c : cases)
    {
        Resampler resampler;
        // Without this first conversion primed would be false anyway, and the last check of the
        // loop could not show that passing a piece through ends the stream before it.
        resampler.process (test::signalPiece (0, 100, 44100.0), 48000.0); // primes it
        const auto piece = test::signalPiece (4800, 256, c.pieceRate, c.channels);

        const auto out = resampler.process (piece, c.targetRate);

        ASSERT_TRUE (out.has_value()) << c.what;
        EXPECT_EQ (out->startSample, 4800) << c.what;
        // The piece keeps its own rate, even where that rate is unusable or differs slightly from
        // the target.
        EXPECT_EQ (out->sampleRate, piece.sampleRate) << c.what;
        EXPECT_EQ (out->audio.getNumSamples(), 256) << c.what;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (channelOf (*out, ch), channelOf (piece, ch)) << c.what;
        EXPECT_FALSE (resampler.primed) << c.what;
    }
}

TEST (Resampler, KeepsPositionAndPpqConsistentAcrossConsecutivePieces)
{
    Resampler resampler;

    const auto first = resampler.process (test::signalPiece (44100, 441, 44100.0), 48000.0);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->startSample, 48000);
    EXPECT_EQ (first->audio.getNumSamples(), 480);
    EXPECT_DOUBLE_EQ (first->ppq, 2.0); // source position 44100 at 120 bpm: one second
    EXPECT_EQ (first->sampleRate, 48000.0);
    EXPECT_FALSE (first->audio.hasBeenCleared());

    // Starts at 44100 + 441 = 44541, exactly where the first piece ended, so the output must go on
    // at 48000 + 480 = 48480 with no gap or overlap.
    const auto second = resampler.process (test::signalPiece (44541, 441, 44100.0), 48000.0);
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->startSample, 48480);
    // nextPosition counts source samples, not output samples: 44541 + 441 = 44982.
    EXPECT_EQ (resampler.nextPosition, 44982);
    // ppq of the exact source instant 44100 × 48480 / 48000 = 44541.
    EXPECT_NEAR (second->ppq, 44541.0 * 2.0 / 44100.0, 1e-12);
}

// Cutting a stream into pieces of any size must not change a single output
// sample: the history carries the interpolation across piece boundaries.
TEST (Resampler, ConvertsAStreamInPiecesExactlyAsInOne)
{
    const std::pair<double, double> directions[] = { { 44100.0, 48000.0 }, { 48000.0, 44100.0 }, { 48000.0, 32000.0 } };

    for (const auto& [from, to] : directions)
    {
        const int total = 20000;
        const auto whole = sinePiece (1000, total, from, 997.0);

        Resampler oneGo;
        const auto expected = oneGo.process (whole, to);
        ASSERT_TRUE (expected.has_value());

        Resampler pieces;
        std::mt19937 random (7);
        std::vector<float> joined[2];
        // Follows the output position across pieces; it moves on by what was really produced, so a
        // gap or overlap at any boundary shows at the next piece.
        int64_t nextOut = expected->startSample;

        for (int at = 0; at < total;)
        {
            const auto n = std::min (total - at, (int) (random() % 300)); // pieces of 0 to 299 samples, 1 and 2 included
            // signalPiece supplies the position and ppq for this cut; its samples are then
            // replaced by the matching stretch of the whole tone.
            auto part = test::signalPiece (1000 + at, n, from);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    part.audio.setSample (ch, i, whole.audio.getSample (ch, at + i));

            // An empty or very short piece may give no output. The stream still moves on, so the
            // next piece has to make up for it.
            if (const auto out = pieces.process (part, to))
            {
                EXPECT_EQ (out->startSample, nextOut);
                // At 120 bpm there are 2 quarter notes a second, hence 2.0 / to for each output
                // sample.
                EXPECT_NEAR (out->ppq, expected->ppq + (double) (out->startSample - expected->startSample) * 2.0 / to, 1e-9);
                nextOut += out->audio.getNumSamples();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < out->audio.getNumSamples(); ++i)
                        joined[ch].push_back (out->audio.getSample (ch, i));
            }
            at += n;
        }

        // Exact equality on purpose: a tolerance would hide small differences at the piece
        // boundaries. Comparing whole vectors also catches a missing or surplus sample at the end.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (joined[ch], channelOf (*expected, ch)) << from << " -> " << to;
    }
}

// The output follows the source two source samples late; a pure tone must come
// out as the same tone at that delay.
TEST (Resampler, InterpolatesAToneAccurately)
{
    for (const auto& [from, to] : { std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 44100.0 } })
    {
        const double frequency = 440.0;
        Resampler resampler;
        const auto out = resampler.process (sinePiece (0, 48000, from, frequency, 1), to);
        ASSERT_TRUE (out.has_value());

        double worst = 0.0;
        // The first outputs are skipped because the delay puts them before the tone begins: from
        // 44100 to 48000, k = 2 lies at 2 × 0.91875 - 2 = -0.1625, while k = 4 lies at 1.675,
        // inside it.
        for (int k = 4; k < out->audio.getNumSamples(); ++k)
        {
            const auto sourcePosition = (double) (out->startSample + k) * from / to - 2.0;
            const auto ideal = std::sin (2.0 * pi * frequency * sourcePosition / from);
            worst = std::max (worst, std::abs (out->audio.getSample (0, k) - ideal));
        }
        EXPECT_LT (worst, 2e-4) << from << " -> " << to;
    }
}

TEST (Resampler, RestartsTheStreamWhenAPieceDoesNotContinueIt)
{
    struct Case
    {
        const char* what;
        int64_t start;
        double rate;
        int channels;
    };
    // The loud piece covers 0 to 440, so 441 would continue it. The last two rows start there,
    // which leaves the changed rate or channel count as the sole reason to restart.
    const Case cases[] = {
        { "position jumps", 90000, 44100.0, 2 },
        { "source rate changes", 441, 32000.0, 2 },
        { "channel count changes", 441, 44100.0, 1 },
    };

    for (const auto& c : cases)
    {
        Resampler resampler;
        auto loud = test::signalPiece (0, 441, 44100.0);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (loud.audio.getWritePointer (ch), 1.0f, 441);
        resampler.process (loud, 48000.0);

        auto quiet = test::signalPiece (c.start, 300, c.rate, c.channels);
        // Far from the 1.0 before it and exactly representable as a float, so even a slight blend
        // with old history fails the exact comparison below.
        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (quiet.audio.getWritePointer (ch), -0.25f, 300);

        // Nothing from before the break may leak in: a constant stays constant.
        const auto out = resampler.process (quiet, 48000.0);
        ASSERT_TRUE (out.has_value()) << c.what;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < out->audio.getNumSamples(); ++i)
                ASSERT_EQ (out->audio.getSample (ch, i), -0.25f) << c.what << " sample " << i;
    }
}

TEST (Resampler, RefusesAConversionLongerThanTheLimitWithoutMakingIt)
{
    // 8 kHz to 384 kHz makes 48 samples of each one: 21845 fit in 2^20, 21846 do not.
    const int limit = 1 << 20;
    struct Case
    {
        int samples;
        int channels;
        bool converted;
    };
    // The limit counts samples per channel: 21845 × 48 = 1048560 passes with two channels,
    // although both together exceed 2^20.
    const Case cases[] = { { 21845, 2, true }, { 21846, 2, false }, { 21846, 8, false }, { 240000, 8, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        Resampler resampler;
        const auto out = resampler.process (test::signalPiece (0, c.samples, 8000.0, c.channels), 384000.0, limit);
        ASSERT_EQ (out.has_value(), c.converted);
        if (c.converted)
            EXPECT_EQ (out->audio.getNumSamples(), 48 * c.samples);

        // What follows a refused piece does not continue it: it starts afresh.
        EXPECT_EQ (resampler.primed, c.converted);
        // Starts where the previous piece ended, so it continues a converted piece but opens a new
        // stream after a refused one. Either way 100 samples become 4800.
        const auto next = resampler.process (test::signalPiece (c.samples, 100, 8000.0, c.channels), 384000.0, limit);
        ASSERT_TRUE (next.has_value());
        EXPECT_EQ (next->audio.getNumSamples(), 4800);
    }
}

TEST (Resampler, APieceTooShortForAnOutputSampleStillAdvancesTheStream)
{
    {
        Resampler resampler;
        // A piece yields the output positions inside its own span. Source sample 12 covers 12 ×
        // 0.91875 = 11.025 up to 13 × 0.91875 = 11.944, which holds no whole number, so there is
        // no output.
        EXPECT_FALSE (resampler.process (test::signalPiece (12, 1, 48000.0), 44100.0).has_value());
        EXPECT_TRUE (resampler.primed);
        EXPECT_EQ (resampler.nextPosition, 13);
        // The newest source sample sits at index 3 of the history, ready for the next piece to
        // interpolate from.
        EXPECT_EQ (resampler.history[0][3], test::signalAt (0, 12));
    }
    {
        Resampler resampler;
        // One sample earlier the span is 10.106 to 11.025, which holds output position 11.
        const auto out = resampler.process (test::signalPiece (11, 1, 48000.0), 44100.0);
        ASSERT_TRUE (out.has_value());
        EXPECT_EQ (out->startSample, 11);
        EXPECT_EQ (out->audio.getNumSamples(), 1);
    }
}
} // namespace yb
