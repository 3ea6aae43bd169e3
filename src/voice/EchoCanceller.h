#pragma once
// Removes from the microphone what the headphones played: WebRTC's audio
// processing on 10 ms frames of 16-bit 48 kHz mono, with the played mix as
// its reference. One thread at a time (the voice room's).

#include <cstdint>
#include <memory>

namespace webrtc
{
class AudioProcessing;
}

namespace yb
{
class EchoCanceller
{
public:
    static constexpr int sampleRate = 48000;
    static constexpr int frameSize = 480; // 10 ms

    enum class Delay
    {
        reported, // the caller says how late the echo comes, every frame
        estimated // the canceller finds the delay itself
    };

    struct Options
    {
        bool echoCancellation = true;
        bool noiseSuppression = true;
        bool highPass = true;
        // On: the canceller's suppression of what is left of the echo
        // lowers the artist's voice while both talk, and the digital gain
        // control brings it back (the echo benchmark measures both).
        bool gainControl = true;
        // Estimated: as deep a cancellation as an exact report, and no
        // collapse when the reported round trip is off (the benchmark).
        Delay delay = Delay::estimated;
    };

    explicit EchoCanceller (const Options& options);
    ~EchoCanceller();

    EchoCanceller (const EchoCanceller&) = delete;
    EchoCanceller& operator= (const EchoCanceller&) = delete;

    const Options& options() const { return chosen; }

    // One frame of what the headphones played.
    void played (const int16_t* frame);
    // One frame of the microphone, cleaned in place. delayMs is how long
    // after its `played` call a played sound reaches this stream; only the
    // reported mode uses it.
    void captured (int16_t* frame, int delayMs);

private:
    Options chosen;
    std::unique_ptr<webrtc::AudioProcessing> processing;
};
} // namespace yb
