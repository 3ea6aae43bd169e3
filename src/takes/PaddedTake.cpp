/*
 * Lays a take's pieces into FLAC files so that a sample's place in the file is its position in the
 * beat. add() keeps writePosition level with what the open part holds, fills gaps through
 * writeSilence(), and calls open() when there is no writer or the piece lies behind that position.
 * complete() comes last, since it closes the writer before renaming the parts.
 */
#include "takes/PaddedTake.h"

#include "takes/SafeFiles.h"

namespace yb
{
namespace
{
constexpr int silenceLength = 65536;
constexpr int partBits = 24;
constexpr int streamBuffer = 32768;
} // namespace

PaddedTake::PaddedTake (double rate, std::function<juce::File (int)> namer)
    : sampleRate (rate), fileFor (std::move (namer)), silence (1, silenceLength)
{
    silence.clear();
}

bool PaddedTake::add (const Piece& piece)
{
    const auto n = (juce::int64) piece.audio.getNumSamples();
    const auto s = piece.startSample;
    // Samples before position 0 are cut: a piece of 512 starting at -100 loses 100, writes 412 and
    // leaves writePosition at 412.
    const auto skip = s > 0 ? juce::int64 { 0 } : std::min<juce::int64> (n, -s);

    if (skip >= n || piece.audio.getNumChannels() < 1)
        return true;

    const auto from = s + skip;

    if ((writer == nullptr || from < writePosition) && ! open())
        return false;

    if (writePosition < from && ! writeSilence (from - writePosition))
        return false;

    const auto* channel = piece.audio.getReadPointer (0, (int) skip);

    if (! writer->writeFromFloatArrays (&channel, 1, (int) (n - skip)))
        return false;

    writePosition = s + n;
    return true;
}

bool PaddedTake::open()
{
    close();
    writePosition = 0;

    const auto file = fileFor ((int) parts.size() + 1);
    // FileOutputStream appends to an existing file, so a leftover of that name has to go first.
    file.deleteFile();

    auto out = std::make_unique<juce::FileOutputStream> (file, streamBuffer);

    if (! out->openedOk())
        return false;

    writer.reset (juce::FlacAudioFormat().createWriterFor (out.get(), sampleRate, 1, partBits, {}, 0));

    if (writer == nullptr)
    {
        out.reset();
        file.deleteFile();
        return false;
    }

    out.release(); // now owned by the writer
    parts.push_back (file);
    return true;
}

void PaddedTake::close()
{
    writer.reset();
}

std::vector<juce::File> PaddedTake::complete()
{
    close();
    std::vector<juce::File> done;

    for (const auto& part : parts)
    {
        const auto target = part.getSiblingFile (part.getFileNameWithoutExtension());

        // A part whose rename fails keeps its old name and is left out of the result.
        if (moveWithoutReplacing (part, target))
            done.push_back (target);
    }

    return done;
}

bool PaddedTake::writeSilence (juce::int64 count)
{
    const auto* zeros = silence.getReadPointer (0);

    while (count > 0)
    {
        const auto n = (int) std::min<juce::int64> (count, silenceLength);

        if (! writer->writeFromFloatArrays (&zeros, 1, n))
            return false;

        writePosition += n;
        count -= n;
    }

    return true;
}
} // namespace yb
