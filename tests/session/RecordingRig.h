#pragma once
// The real controller against the test studio with the test as its audio
// device: the beat goes straight into the engine's playback queue, and the
// engine's callback runs with a known microphone signal, paced by the
// controller's own timer. Temporary settings and takes folders; no screen.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

#include <vector>

namespace yb::test
{
class RecordingRig
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int samplesPerBeat = 24000; // 120 bpm
    static constexpr int callbackSize = 256;

    RecordingRig()
    {
        SettingsFile prepared (settingsFile());
        prepared.setValue (settingsKeys::artistName, "Mira");
    }

    juce::File settingsFile() const { return home / "Yarrowby/Yarrowby Artist.settings"; }
    juce::File takesFolder() const { return home / "Music/Yarrowby/My Takes"; }

    // The relay is the studio's, unless a test puts something in between.
    std::unique_ptr<MainComponent> makeController (const juce::String& relayUrl = {}) const
    {
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = settingsFile(),
            .relayUrl = relayUrl.isNotEmpty() ? relayUrl : studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = takesFolder() });
        // From here the test runs the callback.
        becomeTheDevice (controller->deviceManager, controller->engine);
        controller->engine.countIn = false;
        return controller;
    }

    // Joins the studio's session and waits for the welcome and, when the
    // producer is configured so, its take announcements (the studio's
    // producer announces FLAC unless told otherwise).
    bool join (MainComponent& controller, bool flac = true, bool numbered = false) const
    {
        controller.connect (studio.code());
        return pumpUntil ([&] {
            return controller.producerIsHere() && controller.recorder().producerTakesFlac() == flac
                   && controller.recorder().producerNumbersTakes() == numbered;
        }, 10000);
    }

    // Beat pieces of 4800 samples from sample `from` on, as if they had
    // arrived in real time, straight into the playback queue.
    static void pushBeat (Engine& engine, juce::int64 from, int total)
    {
        // Joining asks the audio thread to flush the queue, which then refuses
        // pieces until it has: let one short callback carry the flush out.
        if (engine.queue.flushRequested)
        {
            float silence[1] = {};
            float left[1] = {}, right[1] = {};
            const float* inputs[] = { silence };
            float* outputs[] = { left, right };
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 1, {});
        }

        for (int done = 0; done < total; done += 4800)
        {
            Piece piece;
            piece.startSample = from + done;
            piece.ppq = (double) piece.startSample / samplesPerBeat;
            piece.bar = (int32_t) std::floor (piece.ppq / 4.0 + 1.0e-6);
            piece.sampleRate = rate;
            piece.audio.setSize (2, juce::jmin (4800, total - done));
            piece.audio.clear();
            ASSERT_TRUE (engine.queue.push (piece, 1000.0 + (double) piece.startSample * 1000.0 / rate));
        }
    }

    // The microphone: values that 24 bits hold exactly, repeating only
    // every 2000000 samples.
    static float micSample (juce::int64 i) { return (float) ((i * 7919) % 2000000 - 1000000) / 8388608.0f; }

    // Runs the engine's callback for `samples` of microphone signal.
    void play (MainComponent& controller, int samples)
    {
        std::vector<float> input (callbackSize), left (callbackSize), right (callbackSize);
        for (int done = 0; done < samples; done += callbackSize)
        {
            const int n = juce::jmin (callbackSize, samples - done);
            for (int i = 0; i < n; ++i)
                input[(size_t) i] = micSample (micPosition + i);
            const float* inputs[] = { input.data() };
            float* outputs[] = { left.data(), right.data() };
            controller.engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, n, {});
            micPosition += n;
        }
    }

    // Plays `samples` of microphone signal, 4800 (twice real time) per tick
    // of the controller's timer; `everyTick` runs after each tick.
    void record (MainComponent& controller, int samples, const std::function<void (int)>& everyTick = {})
    {
        for (int done = 0, tick = 0; done < samples; done += 4800, ++tick)
        {
            play (controller, juce::jmin (4800, samples - done));
            const auto ticks = controller.ticks();
            ASSERT_TRUE (pumpUntil ([&] { return controller.ticks() > ticks; }, 2000));
            if (everyTick)
                everyTick (tick);
        }
    }

    TempFolder home;
    Studio studio;
    juce::int64 micPosition = 0;
};
} // namespace yb::test
