// A recording that never ends: writes take pieces into the folder given as its
// one argument and prints the number of samples handed to the writer after
// each piece, until it is killed. The crash tests kill it mid-take, and count
// as lost whatever of that number the file does not hold.

#include "support/TakePieces.h"
#include "takes/TakeWriter.h"

#include <cstdio>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    yb::TakeWriter writer;
    writer.folder = juce::File (juce::String::fromUTF8 (argv[1]));
    writer.tags.set ("song", "song-id");
    writer.tags.set ("songName", writer.folder.getFileName());
    writer.tags.set ("session", "session-id");
    writer.tags.set ("source", "p:project");

    constexpr int pieceLength = 4800; // a tenth of a second
    juce::int64 written = 0;

    for (;;)
    {
        writer.add (yb::test::takePiece (21, 96000 + written, 2.0 + (double) written * yb::test::beatsPerSample,
                                         pieceLength, written));
        written += pieceLength;
        std::printf ("%lld\n", (long long) written);
        std::fflush (stdout);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
