#include <gtest/gtest.h>

#include "support/ChildServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/VoiceStudio.h"
#include "voice/VoiceRoom.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using yb::test::VoiceStudio;

namespace
{
using Clock = std::chrono::steady_clock;

int millisecondsSince (Clock::time_point start)
{
    return (int) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = Clock::now();

    while (! condition())
    {
        if (millisecondsSince (start) > timeoutMs)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

// Everything one track's callback received.
class Track
{
public:
    yb::VoiceRoom::FrameCallback callback()
    {
        return [this] (const yb::RoomFrame& frame)
        {
            const std::lock_guard guard (lock);
            ++frames;
            bounded = bounded && frame.sampleRate == 48000 && frame.channels == 1 && frame.samplesPerChannel >= 1
                   && frame.samplesPerChannel <= 5760;
            onMessageThread = onMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread();

            for (int i = 0; i < frame.samplesPerChannel * frame.channels; ++i)
                samples.push_back ((float) frame.samples[i] / 32768.0f);
        };
    }

    int frameCount() const
    {
        const std::lock_guard guard (lock);
        return frames;
    }

    bool allBounded() const
    {
        const std::lock_guard guard (lock);
        return bounded;
    }

    bool anyOnMessageThread() const
    {
        const std::lock_guard guard (lock);
        return onMessageThread;
    }

    // The amplitude of the sine at `hz` in the last half second (a single
    // DFT bin; half a second holds a whole number of cycles of the tones used).
    double amplitudeAt (double hz) const
    {
        const std::lock_guard guard (lock);
        const size_t count = 24000;

        if (samples.size() < count)
            return 0;

        double re = 0, im = 0;
        const auto first = samples.size() - count;

        for (size_t i = 0; i < count; ++i)
        {
            const double phase = 2.0 * M_PI * hz * (double) i / 48000.0;
            re += samples[first + i] * std::cos (phase);
            im += samples[first + i] * std::sin (phase);
        }

        return 2.0 * std::hypot (re, im) / (double) count;
    }

    size_t sampleCount() const
    {
        const std::lock_guard guard (lock);
        return samples.size();
    }

private:
    mutable std::mutex lock;
    std::vector<float> samples;
    int frames = 0;
    bool bounded = true;
    bool onMessageThread = false;
};

double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// A sine, in 10 ms frames of 16-bit samples, sent at the pace of a microphone.
void talk (yb::VoiceRoom& room, double hz, double level, int frames)
{
    std::vector<int16_t> frame (480);
    int position = 0;
    auto next = Clock::now();

    for (int f = 0; f < frames; ++f)
    {
        for (auto& sample : frame)
            sample = (int16_t) std::lround (32767.0 * level * std::sin (2.0 * M_PI * hz * position++ / 48000.0));

        room.captureFrame (frame.data());
        next += std::chrono::milliseconds (10);
        std::this_thread::sleep_for (next - Clock::now());
    }
}

TEST (VoiceRoomThreads, TheProducersVoiceAndMusicArriveOnTheirTracksAndTheMicrophoneReachesTheProducer)
{
    VoiceStudio studio;
    ASSERT_TRUE (studio.started());

    Track voice, music;
    yb::VoiceRoom room;
    room.setOnAudioFrame ("producer", "voice", voice.callback());
    room.setOnAudioFrame ("producer", "music", music.callback());

    const std::atomic<bool> cancelled { false };
    ASSERT_TRUE (room.connect (studio.url(), "", "artist", cancelled));
    EXPECT_TRUE (room.connected());
    EXPECT_TRUE (waitUntil ([&] { return room.hasParticipant ("producer"); }, 3000));
    EXPECT_FALSE (room.hasParticipant ("someone else"));

    // The producer's test voice and music, each on its own track, at its level.
    ASSERT_TRUE (waitUntil ([&] { return voice.sampleCount() >= 48000 && music.sampleCount() >= 48000; }, 5000));
    EXPECT_NEAR (decibels (voice.amplitudeAt (VoiceStudio::voiceHz) / VoiceStudio::level), 0.0, 3.0);
    EXPECT_LT (voice.amplitudeAt (VoiceStudio::musicHz), 0.1 * VoiceStudio::level);
    EXPECT_NEAR (decibels (music.amplitudeAt (VoiceStudio::musicHz) / VoiceStudio::level), 0.0, 3.0);
    EXPECT_LT (music.amplitudeAt (VoiceStudio::voiceHz), 0.1 * VoiceStudio::level);

    for (const auto* track : { &voice, &music })
    {
        EXPECT_TRUE (track->allBounded());
        EXPECT_FALSE (track->anyOnMessageThread());
    }

    // The artist's microphone, as the producer hears it.
    talk (room, 660.0, 0.3, 200);
    const auto heard = studio.heardFrom ("artist");
    EXPECT_GE (heard.samples, 48000);
    EXPECT_NEAR (heard.frequency, 660.0, 3.0);
    EXPECT_NEAR (decibels (heard.rms / (0.3 / std::sqrt (2.0))), 0.0, 3.0);

    // A cleared track hears nothing more.
    room.clearOnAudioFrame ("producer", "music");
    const auto musicFrames = music.frameCount();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (music.frameCount(), musicFrames);
    EXPECT_GT (voice.frameCount(), 0);
}

TEST (VoiceRoomThreads, TheRoomIsLostWhenTheServerStops)
{
    VoiceStudio studio;
    ASSERT_TRUE (studio.started());

    yb::VoiceRoom room;
    const std::atomic<bool> cancelled { false };
    ASSERT_TRUE (room.connect (studio.url(), "", "artist", cancelled));
    ASSERT_TRUE (room.connected());

    studio.post ("/voice/server/stop");
    EXPECT_TRUE (waitUntil ([&] { return ! room.connected(); }, 5000));
    EXPECT_FALSE (room.hasParticipant ("producer") && room.connected());

    // And it can be joined again once the server is back.
    studio.post ("/voice/server/start");
    EXPECT_TRUE (room.connect (studio.url(), "", "artist", cancelled));
    EXPECT_TRUE (waitUntil ([&] { return room.hasParticipant ("producer"); }, 3000));
}

TEST (VoiceRoomThreads, OnlyTheRightAccessTokenEntersATokenOnlyChannel)
{
    VoiceStudio studio ({ "--token", "sesame-4711", "--silent" });
    ASSERT_TRUE (studio.started());

    struct Case
    {
        const char* token;
        bool joins;
    };

    for (const auto& c : { Case { "", false }, Case { "wrong", false }, Case { "sesame-4711", true } })
    {
        SCOPED_TRACE (c.token);
        yb::VoiceRoom room;
        const std::atomic<bool> cancelled { false };
        const auto start = Clock::now();
        EXPECT_EQ (room.connect (studio.url(), c.token, "artist", cancelled), c.joins);
        EXPECT_EQ (room.connected(), c.joins);
        EXPECT_LT (millisecondsSince (start), 4000);
    }
}

TEST (VoiceRoomThreads, TheCertificateMustBeTheServersOwn)
{
    VoiceStudio studio;
    ASSERT_TRUE (studio.started());

    const auto port = juce::URL (juce::String (studio.url()).replace ("mumble://", "http://")).getPort();
    const std::atomic<bool> cancelled { false };

    {
        // The certificate names localhost, not the address it listens on.
        yb::VoiceRoom room;
        const auto other = "mumble://127.0.0.1:" + std::to_string (port) + "/Booth";
        EXPECT_FALSE (room.connect (other, "", "artist", cancelled));
    }
    {
        // Without the test's CA in the store, nothing verifies.
        yb::test::ScopedEnvironment environment;
        environment.set ("SSL_CERT_FILE", "/nonexistent/yarrowby-no-store.pem");
        environment.set ("SSL_CERT_DIR", "/nonexistent");
        yb::VoiceRoom room;
        EXPECT_FALSE (room.connect (studio.url(), "", "artist", cancelled));
    }
    {
        yb::VoiceRoom room;
        EXPECT_TRUE (room.connect (studio.url(), "", "artist", cancelled));
    }
}

TEST (VoiceRoom, RefusesAddressesOfAnyOtherForm)
{
    const char* refused[] = {
        "",
        "ws://127.0.0.1:64738/Booth",
        "wss://127.0.0.1:64738/Booth",
        "http://127.0.0.1:64738/Booth",
        "127.0.0.1:64738/Booth",
        "localhost",
        "mumbles://127.0.0.1:64738/Booth",
        "mumble://127.0.0.1:64738",
        "mumble://127.0.0.1:64738/",
        "mumble://127.0.0.1:64738/Booth//Inner",
        "mumble://artist:secret@127.0.0.1:64738/Booth",
        "mumble://127.0.0.1:64738/Booth?version=1.3",
        "mumble://127.0.0.1:64738/Booth#top",
        "mumble://127.0.0.1:0/Booth",
        "mumble:///Booth",
    };

    for (const auto* url : refused)
    {
        SCOPED_TRACE (url);
        yb::VoiceRoom room;
        const std::atomic<bool> cancelled { false };
        EXPECT_FALSE (room.connect (url, "token", "artist", cancelled));
        EXPECT_FALSE (room.connected());
    }
}

// A TLS server of the studio's that plays the server badly, with the test's
// CA in the store.
class HostileServer
{
public:
    explicit HostileServer (const char* mode)
        : server ({ juce::String (YB_STUDIO_DIR) + "/hostile_mumble.py", folder.get().getFullPathName(), mode })
    {
        environment.set ("SSL_CERT_FILE", (folder / "ca.pem").getFullPathName().toRawUTF8());
    }

    bool started() const { return server.started(); }
    std::string url() const { return "mumble://localhost:" + std::to_string (server.getPort()) + "/Booth"; }

private:
    yb::test::TempFolder folder;
    yb::test::ChildServer server;
    yb::test::ScopedEnvironment environment;
};

TEST (VoiceRoomThreads, ConnectGivesUpOnASilentServerInTimeAndAtOnceWhenCancelled)
{
    HostileServer server ("silent");
    ASSERT_TRUE (server.started());

    {
        yb::VoiceRoom room;
        const std::atomic<bool> cancelled { false };
        const auto start = Clock::now();
        EXPECT_FALSE (room.connect (server.url(), "", "artist", cancelled));
        EXPECT_LT (millisecondsSince (start), 4000);
        EXPECT_FALSE (room.connected());
    }
    {
        // An address nothing answers from (TEST-NET-1).
        yb::VoiceRoom room;
        const std::atomic<bool> cancelled { false };
        const auto start = Clock::now();
        EXPECT_FALSE (room.connect ("mumble://192.0.2.1:64738/Booth", "", "artist", cancelled));
        EXPECT_LT (millisecondsSince (start), 4000);
    }
    {
        yb::VoiceRoom room;
        std::atomic<bool> cancelled { false };
        std::thread canceller ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            cancelled = true;
        });
        const auto start = Clock::now();
        EXPECT_FALSE (room.connect (server.url(), "", "artist", cancelled));
        EXPECT_LT (millisecondsSince (start), 1000);
        canceller.join();
    }
}

TEST (VoiceRoomThreads, BadFramesUnknownUsersAndAFloodAreDroppedAndTheVoiceStillArrives)
{
    HostileServer server ("garbage");
    ASSERT_TRUE (server.started());

    Track voice, music;
    yb::VoiceRoom room;
    room.setOnAudioFrame ("producer", "voice", voice.callback());
    room.setOnAudioFrame ("producer", "music", music.callback());
    const std::atomic<bool> cancelled { false };
    ASSERT_TRUE (room.connect (server.url(), "", "artist", cancelled));

    ASSERT_TRUE (waitUntil ([&] { return voice.sampleCount() >= 48000; }, 5000));
    EXPECT_TRUE (room.connected());
    EXPECT_TRUE (voice.allBounded());
    EXPECT_NEAR (decibels (voice.amplitudeAt (440.0) / 0.25), 0.0, 3.0);
    // Forty users named as the producer's music each sent a frame; only as
    // many as there are decoders to spare are heard.
    EXPECT_GT (music.frameCount(), 0);
    EXPECT_LE (music.frameCount(), 8);
}

TEST (VoiceRoomThreads, AMessageLongerThanTheCapEndsTheConnection)
{
    HostileServer server ("oversize");
    ASSERT_TRUE (server.started());

    yb::VoiceRoom room;
    const std::atomic<bool> cancelled { false };
    ASSERT_TRUE (room.connect (server.url(), "", "artist", cancelled));
    EXPECT_TRUE (waitUntil ([&] { return ! room.connected(); }, 3000));
}
} // namespace
