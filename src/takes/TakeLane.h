#pragma once
// The takes as the song view draws them: one lane per pass of a take, in
// musical time, with its stretches of continuous recording, the files that
// hold them and its levels. Message thread only.

#include "protocol/Piece.h"
#include "takes/WaveformTimeline.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace yb
{
struct TakeLane
{
    // A stretch of continuous recording.
    struct Part
    {
        double start = 0.0; // quarter notes
        double end = 0.0;
        double bpm = 120.0; // of the part's first piece
        int32_t numerator = 4;
        int32_t denominator = 4;
        std::vector<juce::File> files; // holding the part's audio, in order, no two equal neighbours
    };

    int32_t take = 0;
    int32_t pass = 1; // 1, then one more each time the take goes back in time
    WaveformTimeline wave;
    std::vector<Part> parts; // in order
    double end = 0.0;        // the furthest position reached
    juce::String song;       // id of the song its take is filed in
};

// Pieces of one take this close (quarter notes) belong to one part; a piece
// this far before the end of the take's lane begins a new pass.
inline constexpr double laneJoin = 0.001;

// Draws a take's piece into the lanes: into the last lane while the take
// goes on forward, else into a new lane (another take, or the take went back
// in time and begins its next pass). `file` is the take file that holds the
// piece, or an empty File.
void addTakePiece (std::vector<TakeLane>& lanes, const Piece& piece, const juce::File& file);

// (old file, new file) for every take file moved. An empty new file means
// the old one is gone.
using TakeFileMoves = std::vector<std::pair<juce::File, juce::File>>;

// Points the lanes at the files' new places; returns the indices of the
// lanes that held any of them.
std::vector<size_t> moveTakeFiles (std::vector<TakeLane>& lanes, const TakeFileMoves& moves);

// A folder was renamed: the lanes' files in it are found under the new name.
void moveTakeFolder (std::vector<TakeLane>& lanes, const juce::File& from, const juce::File& to);
} // namespace yb
