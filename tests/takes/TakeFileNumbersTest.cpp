// A piece names the take file it went into by number, before the writer
// thread has given the file its name: the numbers lead to the files once
// they are open, across a loop of the beat, and only for the take written.

#include <gtest/gtest.h>

#include "support/TakePieces.h"
#include "support/TempFolder.h"
#include "takes/TakeWriter.h"

using yb::test::samplesPerBeat;
using yb::test::takePiece;

TEST (TakeFileNumbers, EachPieceNamesTheFileItWentInto)
{
    yb::test::TempFolder temp;
    const auto folder = temp / "Demo";
    yb::TakeWriter writer;
    writer.folder = folder;

    // Take 12 from bar 5, a piece wholly before position 0 of another take
    // stores nothing; the beat loops back to bar 5 and the take goes on in
    // a second file.
    std::vector<int> numbers;
    const auto add = [&] (const yb::Piece& piece)
    {
        writer.add (piece);
        numbers.push_back (writer.lastFileNumber());
    };
    add (takePiece (12, 384000, 16.0, samplesPerBeat));
    add (takePiece (12, 384000 + samplesPerBeat, 17.0, samplesPerBeat));
    add (takePiece (12, 1000000, 16.0, samplesPerBeat));
    writer.waitUntilWritten();

    ASSERT_EQ (numbers.size(), 3u);
    EXPECT_GT (numbers[0], 0);
    EXPECT_EQ (numbers[1], numbers[0]);
    EXPECT_EQ (numbers[2], numbers[0] + 1);
    EXPECT_EQ (writer.fileNumbered (numbers[0]), folder.getChildFile ("take-12-bar5.wav"));
    EXPECT_EQ (writer.fileNumbered (numbers[2]), folder.getChildFile ("take-12-bar5 (2).wav"));
    EXPECT_EQ (writer.fileNumbered (numbers[2] + 1), juce::File()) << "not begun";

    writer.finish (true);
    EXPECT_EQ (writer.fileNumbered (numbers[2]), folder.getChildFile ("take-12-bar5 (2).wav")) << "kept past the end of the take";

    writer.add (takePiece (13, 0, -2.0, samplesPerBeat));
    EXPECT_EQ (writer.lastFileNumber(), 0) << "nothing of it stored";

    // The next take's first file: the last take's numbers are forgotten.
    writer.add (takePiece (13, samplesPerBeat * 2, 0.0, samplesPerBeat));
    const auto next = writer.lastFileNumber();
    EXPECT_EQ (next, numbers[2] + 1);
    writer.finish (true);
    EXPECT_EQ (writer.fileNumbered (next), folder.getChildFile ("take-13-bar1.wav"));
    EXPECT_EQ (writer.fileNumbered (numbers[0]), juce::File());
}
