#pragma once
// The sentences the artist view shows, composed from the view model alone so
// that each rule can be read (and checked) in one place. Message thread.

#include <juce_core/juce_core.h>

#include "ui/ArtistModel.h"

namespace yb
{
// A text written in the source as UTF-8: middle dots, arrows, dashes.
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The machine the takes are kept on, as the artist calls it: "this Mac" on
// macOS, "this PC" on Windows, "this computer" elsewhere.
juce::String thisComputer();

// What the record and mute buttons and the band follow: 0 stopped,
// 1 beat playing, 2 recording.
int takeStage (const ArtistModel& model);

// The 1-based bar at position p (quarter notes) in the model's metre.
int barOf (const ArtistModel& model, double p);

// The header's title: who the session is with, or just "Artist".
juce::String headerTitle (const ArtistModel& model);

// The header's call pill text, empty when no pill shows.
juce::String callPillText (const ArtistModel& model);

// The connection phrase at the top right of the session screen.
juce::String connectionLine (const ArtistModel& model);

struct Sentence
{
    juce::String text;
    bool flagged = false; // a warning (cloud line) or a notice (footer)
};

// The cloud sentence under the join screen's account heading.
Sentence cloudLine (const ArtistModel& model);

// The join screen's cloud heading, with the quota when signed in.
juce::String cloudHeading (const ArtistModel& model);

struct BandTexts
{
    juce::String title;
    juce::String subtitle;
    bool monoSubtitle = false; // the bar-and-time line while recording
};

// The coloured band's two lines on the session screen.
BandTexts bandTexts (const ArtistModel& model);

// The status beside the play button.
juce::String transportLine (const ArtistModel& model);

// The session screen's footer sentence; flagged when it is a notice.
Sentence footerLine (const ArtistModel& model);

// The headphone hint of the join screen; flagged when Bluetooth is suspected.
Sentence headphoneHint (const ArtistModel& model);

// The producer's meter label: the name when short, cut to seven characters
// and an ellipsis when long, "Producer" when unknown.
juce::String meterLabel (const juce::String& producerName);

// The song name button: "Song · " and the current song's folder, a name over
// 40 characters cut to 38 and an ellipsis.
juce::String songButtonText (const juce::String& songName);

// Gigabytes with one decimal under 10 GB, none from 10 GB.
juce::String gigabytes (juce::int64 bytes);
} // namespace yb
