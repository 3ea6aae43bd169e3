#pragma once
// The card that asks which song a session's takes belong to: "Add to X?" for
// a song recorded to this project (or beat) before, or "Name this song" for a
// new one. It covers the whole artist view over a dimmed backdrop and shows
// itself from the model's song question. Message thread.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ArtistModel.h"

namespace yb
{
class SongSheet : public juce::Component
{
public:
    // What the sheet asks, by the numbers of the model's songQuestion.
    enum Mode
    {
        hidden = 0,
        offering = 1, // an earlier song is offered
        naming = 2,   // a new song wants a name
    };

    SongSheet();

    // Shows, changes or hides the card when the question changes; otherwise
    // leaves the field as the artist typed it.
    void setModel (const ArtistModel& newModel);
    // After a palette switch: the placeholder and the field's text in the new
    // colours.
    void paletteChanged();

    int currentMode() const { return mode; }
    // An answer was given to the question on the card, and input waits for
    // the next question.
    bool answered() const { return answerGiven; }

    // Runs fn from the message loop, after the click that asked for it has
    // returned, and only while the sheet still exists.
    void answer (std::function<void()> fn);

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void (bool yes)> onAddToSong;
    std::function<void (const juce::String& name)> onNameSong;

private:
    ArtistModel model;
    int mode = hidden;
    bool answerGiven = false;

public:
    // Public so that tests and the artist view can reach them as a person
    // would: by clicking and typing.
    juce::TextButton primaryButton;
    juce::TextButton secondaryButton;
    juce::TextEditor songNameField;

private:
    void primaryClicked();
    void secondaryClicked();
    // Sends one answer for the question on the card; later input is ignored
    // until the model asks another question.
    void answerOnce (std::function<void()> fn);
    void setPlaceholder();

    // The card's top and height for the current mode, at this size.
    int cardTop() const;
    int cardHeight() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongSheet)
};
} // namespace yb
