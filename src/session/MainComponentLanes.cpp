// The take lanes: pieces drawn as they are cut, the lanes following their
// files when a session's song changes or is named, listening back, the
// beat's levels, and the index of the takes on disk.

#include "session/MainComponent.h"

#include "takes/LocalTakes.h"

void MainComponent::installLaneCallbacks()
{
    takes.onTakePiece = [this] (const yb::Piece& piece, int fileNumber)
    {
        lanes.addPiece (piece, fileNumber, songs.current() ? songs.current()->id : juce::String());
    };

    songs.onTakesMoved = [this] (const yb::Songs::Moves& moves, const yb::Songs::Song& to)
    {
        lanes.filesMoved (moves, to.id);
    };

    songs.onFolderRenamed = [this] (const juce::File& from, const juce::File& to) { lanes.folderRenamed (from, to); };
    lanes.onNotice = [this] (const juce::String& notice) { takeNotice = notice; };
}

void MainComponent::listen (int lane)
{
    lanes.listen (lane);
}

void MainComponent::findLocalTakes()
{
    pool->addJob ([this, root = places.takesFolder, alive = alive]
    {
        auto found = std::make_shared<std::map<juce::String, juce::File>> (yb::findLocalTakes (root));

        juce::MessageManager::callAsync ([this, found, alive]
        {
            // The cloud takes are marked downloaded from this index at the
            // next view update.
            if (*alive)
            {
                localTakeIndex = std::move (*found);
                ++localTakeRound;
            }
        });
    });
}

// The beat's pieces queued for playback since the last tick, each at its
// own tempo and rate.
void MainComponent::drawPlayedBeat()
{
    for (const auto& piece : beat.notePlayed())
        live.mainMix.add (piece.ppq, piece.bpm / (piece.sampleRate * 60.0), piece.audio.getArrayOfReadPointers(),
                          piece.audio.getNumChannels(), piece.audio.getNumSamples());
}
