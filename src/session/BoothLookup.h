#pragma once
// A cloud session as the service describes it, and its beat: the answer of
// "/api/booth?code=", read and checked, and the beat downloaded from the URL
// it names. The readers are pure functions (any thread); fetchBooth blocks on
// the network and runs on the controller's pool thread.

#include "beat/StoredBeat.h"

#include <atomic>

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace yb
{
struct Booth
{
    juce::String kind;     // "audio": a plain audio file; anything else: a pack of beat messages
    juce::String url;      // where the beat is
    juce::String producer; // at most 60 characters
    juce::String project;
    juce::String song;
    juce::String name;
    double bpm = 0.0;      // for an audio file: 0 < bpm < 1000
    int numerator = 4;     // 4/4 when the booth names none
    int denominator = 4;

    bool isAudio() const { return kind == "audio"; }
};

// The lookup's answer, at most maxAnswerBytes of JSON. Nothing when it is not
// one object with a non-empty "url", or when a booth of kind "audio" lacks a
// tempo above 0 and below 1000 or names a time signature outside 1..64 over
// 1..64.
std::optional<Booth> readBooth (const juce::MemoryBlock& answer);

// The downloaded bytes as the booth's beat: a plain audio file at the booth's
// tempo, or a pack of beat messages. Empty when they make no beat.
std::shared_ptr<const StoredBeat> storedBeatFor (const Booth& booth, const juce::MemoryBlock& bytes);

struct BoothAnswer
{
    int status = 0;                          // the lookup's HTTP status, 0 without an answer
    std::optional<Booth> booth;              // a 200 answer that reads as a booth
    std::shared_ptr<const StoredBeat> beat;  // its beat, when it downloaded and made one
};

// The lookup (10 s to connect) and, on a 200 answer, the beat's download
// (120 s). Blocks; never on the message thread.
// A call under way ends within a second of `cancelled` turning true.
BoothAnswer fetchBooth (const juce::String& apiUrl, const juce::String& code, const std::atomic<bool>* cancelled);

// A booth's answer is a few hundred bytes; its URL may be a long signed one.
inline constexpr size_t maxAnswerBytes = 64 * 1024;
// A thirty-minute 24-bit stereo WAV at 48 kHz is 520 MB.
inline constexpr size_t maxBeatBytes = size_t { 1 } << 30;
} // namespace yb
