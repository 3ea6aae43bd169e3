#pragma once
// Writes the pieces of a take into WAV files (24-bit PCM) with a JSON sidecar
// beside each. Message thread only.

#include "protocol/Piece.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>

namespace yb
{
class TakeWriter
{
public:
    TakeWriter() = default;
    ~TakeWriter(); // finishes the open file, as the last of the take

    TakeWriter (const TakeWriter&) = delete;
    TakeWriter& operator= (const TakeWriter&) = delete;

    // Appends a piece, beginning a new file when it does not continue the open
    // one (another take, or the beat looped or jumped). Samples before
    // position 0 are not stored.
    void add (const Piece& piece);

    // Finishes the open file and begins a new one for this piece. The file
    // itself is created with its first sample, so a take that never reaches
    // position 0 leaves nothing on disk.
    void start (const Piece& piece);

    // Closes the open file and writes its sidecar. final false: the take goes
    // on in another file.
    void finish (bool final);

    // The audio file being written, or an empty File.
    juce::File currentFile() const;

    // The hidden note beside a take file that is being written. It holds the
    // sidecar as known when the file opened, so that a take cut short by a
    // crash gets its sidecar back (see recoverTakes).
    static juce::File noteFor (const juce::File& wav);

    // Sidecar properties set before each take (song, songName, session,
    // source); they appear in the order they were first set.
    juce::NamedValueSet tags;

    // Where take files go: the current song's folder.
    juce::File folder;

    // Called when a take stops being saved to disk: the folder cannot be
    // created, no file can be opened, the disk is full or a sidecar cannot be
    // written. The rest of that take is not stored; what was written is kept.
    std::function<void()> onSaveFailed;

    // What the artist is told when onSaveFailed is called.
    static const juce::String notSavedNotice;

private:
    bool openFile();
    bool claimFileName();
    bool writeSamples (const Piece& piece, int from, int to);
    bool bringHeaderUpToDate();
    bool closeFile (bool ongoing);
    void discardFile();
    void trimToWritten();
    juce::var sidecar (juce::int64 lengthSamples, bool ongoing) const;
    void saveFailed();
    void notifyFailure();

    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by writer
    bool started = false;                     // a file is begun, though maybe not yet created
    bool failed = false;                      // the current file could not be written
    std::optional<int32_t> failedTake;        // the take whose remaining pieces are dropped

    int32_t take = 0;
    int32_t bar = 0;
    int numChannels = 1;
    juce::int64 startSample = 0;
    juce::int64 nextSample = 0;
    juce::int64 samplesWritten = 0;
    juce::int64 samplesSinceHeader = 0;
    juce::int64 dataStart = 0;
    double sampleRate = 48000.0;
    double tempo = 120.0;
    double startPosition = 0.0;
};
} // namespace yb
