// The voice chat's conversions between its float streams and the room's
// 16-bit frames, and the voice thread's hold on the room it is asked for.

#include <gtest/gtest.h>

#include "voice/RoomFrames.h"
#include "voice/VoiceChat.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
std::vector<float> readAll (yb::MonoFifo& fifo)
{
    std::vector<float> out ((size_t) fifo.available());
    fifo.read (out.data(), (int) out.size());
    return out;
}

bool waitFor (const std::function<bool()>& done, int ms)
{
    for (int waited = 0; waited < ms; waited += 10)
    {
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return done();
}

// Interleaved 16-bit frames of one value per channel.
std::vector<int16_t> frameOf (std::initializer_list<int16_t> perChannel, int samplesPerChannel)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < samplesPerChannel; ++i)
        samples.insert (samples.end(), perChannel);
    return samples;
}
} // namespace

TEST (RoomFrames, ToFrameScalesAndClampsToSixteenBits)
{
    const struct { float in; int16_t out; } cases[] = {
        { 0.0f, 0 }, { 0.5f, 16383 }, { -0.5f, -16383 }, { 1.0f, 32767 }, { -1.0f, -32767 },
        { 1.5f, 32767 }, { -1.5f, -32768 }, { 1.0e30f, 32767 }, { -1.0e30f, -32768 },
        { std::numeric_limits<float>::infinity(), 32767 }, { -std::numeric_limits<float>::infinity(), -32768 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> block (yb::roomFrameSize, c.in);
        const auto frame = yb::toFrame (block.data());
        EXPECT_EQ (frame[0], c.out) << c.in;
        EXPECT_EQ (frame[yb::roomFrameSize - 1], c.out) << c.in;
    }
}

TEST (RoomFrames, A44kMicrophoneBecomesWhole10msFramesAt48k)
{
    yb::MonoFifo mic;
    yb::StreamResampler converter;
    std::vector<float> block (441, 0.25f); // 10 ms device blocks
    int frames = 0;

    for (int i = 0; i < 1000; ++i) // 10 s
    {
        ASSERT_EQ (mic.write (block.data(), 441), 441);
        yb::drainToFrames (mic, converter, 44100.0, [&] (yb::Frame& frame)
        {
            ++frames;
            EXPECT_NEAR (frame[240], 8191, 1);
        });
        EXPECT_EQ (mic.available(), 0);
    }

    // One frame per 10 ms, but for the one still held back by the look-ahead.
    EXPECT_GE (frames, 999);
    EXPECT_LE (frames, 1000);
}

TEST (VoiceChat, ReceivedStereoVoiceIsTheAverageAtTheDeviceRateIn64SampleBlocks)
{
    yb::VoiceChat chat;
    chat.outputRate = 44100.0;
    const auto samples = frameOf ({ 16384, -8192 }, 480); // +0.5 and -0.25
    const yb::RoomFrame frame { samples.data(), 48000, 2, 480 };

    for (int i = 0; i < 100; ++i) // 1 s
        chat.receiveVoice (frame);

    const auto voice = readAll (chat.voiceIn);
    EXPECT_EQ (voice.size() % 64, 0u);
    EXPECT_GE (voice.size(), 44100u - 64u - 8u);
    EXPECT_LE (voice.size(), 44100u);
    for (size_t i = 8; i < voice.size(); i += 97)
        ASSERT_NEAR (voice[i], 0.125f, 1.0e-4f) << i;
    EXPECT_EQ (chat.musicIn.available(), 0);
}

TEST (VoiceChat, MusicCountsAsHeardOnlyAboveItsLevel)
{
    const struct { int16_t sample; bool heard; } cases[] = {
        { 0, false }, { 9, false }, /* 0.00027 */ { 10, true }, /* 0.00031 */ { -3000, true },
    };

    for (const auto& c : cases)
    {
        yb::VoiceChat chat;
        const auto samples = frameOf ({ c.sample }, 480);
        chat.receiveMusic ({ samples.data(), 48000, 1, 480 });
        EXPECT_EQ (chat.musicHeardMs.load() != 0, c.heard) << c.sample;
        EXPECT_GT (chat.musicIn.available(), 0);
        EXPECT_EQ (chat.voiceIn.available(), 0);
    }
}

TEST (VoiceChatThreads, AnUnreachableRoomFailsAndLeavingGoesBackToIdle)
{
    yb::VoiceChat chat;
    const std::vector<float> mic (4800, 0.1f);
    chat.pushMic (mic.data(), 4800, 48000.0);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (chat.mic.available(), 4800) << "no room wanted: the microphone is left alone";

    chat.join ("ws://127.0.0.1:1/room", "token", "Artist");
    ASSERT_TRUE (waitFor ([&] { return chat.state == yb::VoiceChat::State::failed; }, 4500));
    EXPECT_FALSE (chat.peerPresent);

    // Still wanted, so the microphone keeps going through the canceller,
    // though nothing is sent.
    chat.sending = true;
    chat.pushMic (mic.data(), 4800, 48000.0);
    EXPECT_TRUE (waitFor ([&] { return chat.mic.available() == 0; }, 1000));

    chat.leave();
    EXPECT_TRUE (waitFor ([&] { return chat.state == yb::VoiceChat::State::idle; }, 1000));
}

TEST (VoiceChatThreads, StopsPromptlyWhileAConnectionIsWanted)
{
    const auto start = std::chrono::steady_clock::now();
    {
        yb::VoiceChat chat;
        chat.join ("ws://127.0.0.1:1/room", "token", "Artist");
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (4000));
}
