#pragma once
// The check every reader of a WAV or AIFF file from outside makes before
// JUCE's readers see it. Any thread: reads only the stream it is given.

#include <juce_core/juce_core.h>

namespace yb
{
// WAV and AIFF files are chains of chunks, each saying how long it is.
// JUCE's readers believe those lengths, allocating and looping by them: a
// chunk longer than the file keeps a reader busy for seconds to minutes on a
// file of a few hundred bytes. False for such a file, for one of more chunks
// than any recording has, and for the over-4-GB forms (RF64, BW64), longer
// than anything this program plays. True for anything else, which is left to
// the readers, with the stream put back at its start.
bool chunksFit (juce::InputStream& in);
} // namespace yb
