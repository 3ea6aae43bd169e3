#include "voice/EchoCanceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace yb
{
namespace
{
void load (webrtc::AudioFrame& frame, const int16_t* samples)
{
    frame.UpdateFrame (-1, 0, samples, EchoCanceller::frameSize, EchoCanceller::sampleRate,
                       webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
}

std::unique_ptr<webrtc::AudioProcessing> create (const EchoCanceller::Options& options)
{
    webrtc::Config config;
    config.Set<webrtc::DelayAgnostic> (new webrtc::DelayAgnostic (options.delay == EchoCanceller::Delay::estimated));
    config.Set<webrtc::ExtendedFilter> (new webrtc::ExtendedFilter (true));
    // Only the digital gain control is wanted, never one steering the
    // system's microphone volume.
    config.Set<webrtc::ExperimentalAgc> (new webrtc::ExperimentalAgc (false));

    std::unique_ptr<webrtc::AudioProcessing> apm (webrtc::AudioProcessing::Create (config));
    if (apm == nullptr)
        return nullptr;

    apm->echo_cancellation()->enable_drift_compensation (false);
    // The lowest suppression of residual echo: the higher ones take 9 to 13 dB
    // off the artist's voice while the producer talks too, for echo that
    // the filter has already taken 60 dB down.
    apm->echo_cancellation()->set_suppression_level (webrtc::EchoCancellation::kLowSuppression);
    apm->echo_cancellation()->Enable (options.echoCancellation);
    apm->noise_suppression()->set_level (webrtc::NoiseSuppression::kModerate);
    apm->noise_suppression()->Enable (options.noiseSuppression);
    apm->high_pass_filter()->Enable (options.highPass);
    apm->gain_control()->set_mode (webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable (options.gainControl);
    return apm;
}
} // namespace

EchoCanceller::EchoCanceller (const Options& options) : chosen (options), processing (create (options)) {}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::played (const int16_t* frame)
{
    if (processing == nullptr)
        return;

    webrtc::AudioFrame reference;
    load (reference, frame);
    processing->ProcessReverseStream (&reference);
}

void EchoCanceller::captured (int16_t* frame, int delayMs)
{
    if (processing == nullptr)
        return;

    webrtc::AudioFrame capture;
    load (capture, frame);
    // The canceller wants a delay on every frame while it cancels echo, even
    // when it estimates the delay itself; 0..500 ms is what it accepts.
    processing->set_stream_delay_ms (std::clamp (delayMs, 0, 500));

    if (processing->ProcessStream (&capture) == webrtc::AudioProcessing::kNoError)
        std::copy (capture.data_, capture.data_ + frameSize, frame);
}
} // namespace yb
