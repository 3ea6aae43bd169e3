/*
 * Checks how voice and music samples pass through ring buffers between the audio device and the
 * rest of the chat. The first tests cover the ring and the reader, which waits for a target fill
 * before it plays. The VoiceChat tests then follow microphone input and device output into their
 * rings, and received sound from its rings into the output. The last runs all four audio calls
 * under an allocation counter.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "voice/VoiceChat.h"

#include <vector>

namespace
{
// Empties the ring as it reads, so a second call without new writes gives an empty vector.
std::vector<float> readAll (yb::MonoFifo& fifo)
{
    std::vector<float> out ((size_t) fifo.available());
    fifo.read (out.data(), (int) out.size());
    return out;
}

// Owns the channel buffers and offers them as the array of pointers that the audio calls take. The
// pointers lead into data, so neither resize a channel nor use a copy of this object.
struct Outputs
{
    Outputs (int channels, int n) : data ((size_t) channels, std::vector<float> ((size_t) n, 0.0f))
    {
        for (auto& c : data)
            pointers.push_back (c.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};
} // namespace

TEST (MonoFifo, HoldsOneLessThanItsCapacityAndDropsTheRest)
{
    yb::MonoFifo fifo;
    const std::vector<float> input (70000, 0.5f);
    // 65535 of the 70000 samples fit and the rest are dropped; the return value tells how many
    // were taken. Discarding 535 then leaves 65000.
    EXPECT_EQ (fifo.write (input.data(), 70000), 65535);
    EXPECT_EQ (fifo.write (input.data(), 1), 0);
    fifo.discard (535);
    EXPECT_EQ (fifo.available(), 65000);
}

TEST (SmoothReader, BuffersToTargetPlaysAndRebuffersAfterAnUnderrun)
{
    yb::MonoFifo fifo;
    yb::SmoothReader reader;
    // Filled with -1 so that silence must really be written, not just left in place.
    std::vector<float> out (100, -1.0f);
    const std::vector<float> input (150, 0.25f);

    fifo.write (input.data(), 150);
    EXPECT_EQ (reader.pull (fifo, out.data(), 100, 200, 1000), 0);  // below target: silence
    EXPECT_EQ (out, std::vector<float> (100, 0.0f));

    fifo.write (input.data(), 100);  // 250 ≥ 200: plays
    EXPECT_EQ (reader.pull (fifo, out.data(), 100, 200, 1000), 100);
    // The target matters only for starting: 150 samples are left, below 200, and playback goes on.
    // The next pull finds 50, pads with zeros and stops, so the target must be reached again.
    EXPECT_EQ (reader.pull (fifo, out.data(), 100, 200, 1000), 100);
    EXPECT_EQ (reader.pull (fifo, out.data(), 100, 200, 1000), 50);  // ran dry
    EXPECT_EQ (out[49], 0.25f);
    EXPECT_EQ (out[50], 0.0f);
    EXPECT_FALSE (reader.playing);
}

TEST (SmoothReader, LateAudioBeyondTheLimitIsSkippedToTheTarget)
{
    yb::MonoFifo fifo;
    yb::SmoothReader reader;
    std::vector<float> input (14400);  // 0.3 s at 48 kHz, over the 0.25 s limit
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) i;
    fifo.write (input.data(), (int) input.size());

    std::vector<float> out (256);
    // 14400 waiting samples exceed the limit of 12000, so 12480 are skipped to leave the target of
    // 1920. As each sample holds its own index, out[0] shows where reading resumed.
    EXPECT_EQ (reader.pull (fifo, out.data(), 256, 1920, 12000), 256);
    EXPECT_EQ (out[0], (float) (14400 - 1920));  // the newest 1920 were kept
    EXPECT_EQ (fifo.available(), 1920 - 256);
}

TEST (VoiceChat, MicrophoneGoesToTheRingWithItsPeakAndRate)
{
    yb::VoiceChat chat;
    const std::vector<float> mic { 0.1f, -0.7f, 0.3f };
    chat.pushMic (mic.data(), 3, 44100.0);
    EXPECT_EQ (readAll (chat.mic), mic);
    // The peak is an absolute value, so it comes from -0.7. Exchanging it for zero starts the next
    // measurement.
    EXPECT_FLOAT_EQ (chat.micPeak.exchange (0.0f), 0.7f);
    EXPECT_EQ (chat.micRate.load(), 44100.0);
}

TEST (VoiceChat, PlayedReferenceIsTheAverageOfTheOutputs)
{
    yb::VoiceChat chat;
    Outputs out (2, 5000);
    for (int i = 0; i < 5000; ++i)
    {
        out.data[0][(size_t) i] = 0.5f;
        out.data[1][(size_t) i] = (float) i / 5000.0f;
    }
    chat.pushPlayed (out.pointers.data(), 2, 5000, 48000.0);
    const auto played = readAll (chat.played);
    ASSERT_EQ (played.size(), 5000u);
    // Looks on both sides of index 4096 as well as at the ends, so that a gap or a shift in a long
    // block would show.
    for (int i : { 0, 4095, 4096, 4999 })
        EXPECT_FLOAT_EQ (played[(size_t) i], 0.5f * (0.5f + (float) i / 5000.0f)) << i;
}

TEST (VoiceChat, VoiceIsAddedOnceBufferedAndMusicFollowsItsOwnTargetAndGain)
{
    yb::VoiceChat chat;
    const std::vector<float> voice (1920, 0.5f);  // exactly the 40 ms target at 48 kHz
    // 60 ms at 48 kHz are 2880 samples, so 1920 are not enough to start the music.
    const std::vector<float> music (1920, 0.5f);  // below music's 60 ms target
    chat.voiceIn.write (voice.data(), 1920);
    chat.musicIn.write (music.data(), 1920);

    Outputs out (2, 256);
    // A value already in the output shows that voice is mixed in and does not overwrite: 0.125 +
    // 0.5 x 0.25 = 0.25. The peak, 0.5, is taken before the gain.
    out.data[1][0] = 0.125f;
    chat.addVoice (out.pointers.data(), 2, 256, 48000.0, 0.25f);
    chat.addMusic (out.pointers.data(), 2, 256, 48000.0, 1.0f);
    EXPECT_FLOAT_EQ (out.data[0][0], 0.125f);
    EXPECT_FLOAT_EQ (out.data[1][0], 0.25f);
    EXPECT_FLOAT_EQ (out.data[0][255], 0.125f);
    EXPECT_FLOAT_EQ (chat.voicePeak.exchange (0.0f), 0.5f);
    EXPECT_EQ (chat.musicIn.available(), 1920);  // still buffering
}

TEST (VoiceChatRealtime, AudioThreadCallsNeitherAllocateNorFree)
{
    yb::VoiceChat chat;
    const std::vector<float> feed (48000, 0.2f);
    chat.voiceIn.write (feed.data(), 20000);
    chat.musicIn.write (feed.data(), 20000);
    Outputs out (2, 8192);

    // Everything the test itself allocates is created before the counter.
    yb::test::AllocationCounter counter;
    // Twenty blocks ask for 163840 samples of the 20000 supplied, so the readers also run dry.
    // Nothing empties the mic and played rings, so they fill up and the case of dropped samples is
    // covered too.
    for (int block = 0; block < 20; ++block)
    {
        chat.pushMic (feed.data(), 8192, 48000.0);
        chat.addVoice (out.pointers.data(), 2, 8192, 48000.0, 1.0f);
        chat.addMusic (out.pointers.data(), 2, 8192, 48000.0, 1.0f);
        chat.pushPlayed (out.pointers.data(), 2, 8192, 48000.0);
    }
    EXPECT_EQ (counter.count(), 0);
}
