/*
 * Keeps the drawn lanes of recorded takes in step with arriving pieces and renamed files. A lane
 * holds one pass of a take, its parts are stretches without a gap, and each part lists the files
 * its audio went to. addTakePiece() compares a piece only with the last lane and its last part, so
 * pieces have to come in the order they were recorded. The two move functions change these lists
 * alone, not the disk.
 */
#include "takes/TakeLane.h"

#include <algorithm>
#include <cmath>

namespace yb
{
void addTakePiece (std::vector<TakeLane>& lanes, const Piece& piece, const juce::File& file)
{
    const auto p = piece.ppq;
    const auto q = piece.bpm / (piece.sampleRate * 60.0);
    // At 120 BPM and 48 kHz, 24000 samples span one beat, so a piece at 4 ends at 5.
    const auto e = p + piece.audio.getNumSamples() * q;

    // A piece without a place in time has nowhere to be drawn.
    if (! WaveformTimeline::holds (p) || ! WaveformTimeline::holds (e))
        return;

    // A start more than laneJoin before the lane's end means the beat went back, so the same take
    // gets another lane with the next pass number.
    if (lanes.empty() || lanes.back().take != piece.take || p < lanes.back().end - laneJoin)
    {
        int32_t pass = 1;
        for (const auto& lane : lanes)
            if (lane.take == piece.take)
                pass = std::max (pass, lane.pass + 1);

        TakeLane lane;
        lane.take = piece.take;
        lane.pass = pass;
        lane.end = p;
        lanes.push_back (std::move (lane));
    }

    auto& lane = lanes.back();

    if (lane.parts.empty() || p > lane.parts.back().end + laneJoin)
        lane.parts.push_back ({ p, e, piece.bpm, piece.numerator, piece.denominator, {} });
    else
        lane.parts.back().end = e;

    auto& files = lane.parts.back().files;
    if (file != juce::File() && (files.empty() || files.back() != file))
        files.push_back (file);

    // A piece may start up to laneJoin early and end before the lane does; the lane's end must not
    // move back.
    lane.end = std::max (lane.end, e);
    lane.wave.add (p, q, piece.audio.getArrayOfReadPointers(), piece.audio.getNumChannels(),
                   piece.audio.getNumSamples());
}

std::vector<size_t> moveTakeFiles (std::vector<TakeLane>& lanes, const TakeFileMoves& moves)
{
    std::vector<size_t> touched;

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        bool moved = false;

        for (auto& part : lanes[i].parts)
        {
            std::vector<juce::File> files;

            for (const auto& file : part.files)
            {
                const auto found = std::find_if (moves.begin(), moves.end(),
                                                 [&] (const auto& move) { return move.first == file; });
                // Each file is looked up once: with moves a to b and b to c, a becomes b, not c. A
                // move to an empty File drops the entry, and neighbours that become equal merge.
                const auto now = found != moves.end() ? found->second : file;
                moved = moved || found != moves.end();

                if (now != juce::File() && (files.empty() || files.back() != now))
                    files.push_back (now);
            }

            part.files = std::move (files);
        }

        if (moved)
            touched.push_back (i);
    }

    return touched;
}

void moveTakeFolder (std::vector<TakeLane>& lanes, const juce::File& from, const juce::File& to)
{
    // Only files directly in the folder change; those in its subfolders keep their paths.
    for (auto& lane : lanes)
        for (auto& part : lane.parts)
            for (auto& file : part.files)
                if (file.getParentDirectory() == from)
                    file = to.getChildFile (file.getFileName());
}
} // namespace yb
