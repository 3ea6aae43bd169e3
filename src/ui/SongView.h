#pragma once
// The session as a timeline of bars: the ruler with the producer's loop, the
// metronome's ticks, the main mix, a lane per take (newest on top, with its
// passes and a listen button) and, folded at the bottom, the producer's
// tracks with their mute chips. The artist drags the start marker to choose
// the bar playback starts from. It shows the model it is given and raises
// on... callbacks. Message thread.

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ArtistModel.h"
#include "ui/ScrollView.h"
#include "ui/SongGeometry.h"

namespace yb
{
class SongView : public juce::Component
{
public:
    // A fold: a take's passes, or the producer's tracks.
    class Fold : public juce::Button
    {
    public:
        Fold();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        bool open = false;
        bool emphasis = true;
        juce::String label, sublabel, summary, hint;
        int takeNumber = 0;
    };

    class ListenButton : public juce::Button
    {
    public:
        ListenButton();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        int index = -1; // the lane it plays, in the model's takeLanes
        bool playing = false;
    };

    // The take lanes and the producer's tracks, inside the scroll view.
    class Lanes : public juce::Component
    {
    public:
        explicit Lanes (SongView& owner);

        // Builds the buttons for the rows of the view's model and sizes itself.
        void update();
        void paint (juce::Graphics& g) override;
        juce::MouseCursor getMouseCursor() override;

        Fold tracksFold;
        juce::TextButton songButton;
        std::vector<std::unique_ptr<Fold>> takeFolds;
        std::vector<std::unique_ptr<ListenButton>> listenButtons;
        std::vector<std::unique_ptr<juce::TextButton>> muteButtons;
        std::set<int> expanded; // take numbers whose passes show

        // Where the tracks' fold stands: below the rows, or at the bottom of
        // the visible area while closed.
        int tracksTop() const { return contentHeight; }
        const std::vector<song::Row>& rowsShown() const { return shownRows; }
        // The rows, top and bottom, that draw the lane or the track (here,
        // not in the view); empty when none is laid out.
        juce::Range<int> laneRows (int laneIndex) const;
        juce::Range<int> trackRow (const juce::String& name) const;
        // The gain the newest lane is drawn with; 0 without lanes.
        float lastGain() const { return gains.empty() ? 0.0f : gains.back().second; }

    private:
        void updateTakeFolds (const std::vector<song::Row>& rows);
        void updateListenButtons (const std::vector<song::Row>& rows);
        void updateMuteButtons();
        void updateTracksFold();
        void updateSongButton();
        void foldClicked (int take);
        void tracksFoldClicked();

        void paintHeader (juce::Graphics& g);
        void paintRow (juce::Graphics& g, const song::Row& row);
        void paintWave (juce::Graphics& g, const song::Row& row);
        void paintTrack (juce::Graphics& g, const TrackInfo& track, int y);
        void paintGrid (juce::Graphics& g, int top, int height);

        void updateGains();

        SongView& view;
        std::vector<song::Row> shownRows;
        // Each shown lane with the gain it is drawn with, worked out once per
        // copy of the lane rather than on every paint.
        std::vector<std::pair<std::shared_ptr<const TakeLane>, float>> gains;
        int contentHeight = 0;
    };

    SongView();

    void setModel (const ArtistModel& newModel);
    // The fold's state saved in the settings, before any model.
    void setTracksOpen (bool open);
    bool tracksOpen() const { return lanes.tracksFold.open; }
    void scrollLanesToTop();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    juce::MouseCursor getMouseCursor() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Draws a level timeline as bars in columns 3 pixels apart, from fromX
    // to toX, around centreY, as far as the area being redrawn reaches.
    void levels (juce::Graphics& g, const WaveformTimeline& timeline, double fromX, double toX, float centreY,
                float halfHeight, juce::Colour colour, bool quietSkip, float gain) const;
    // A marker's flag, its box from x at the top.
    static void label (juce::Graphics& g, const juce::String& text, float x, juce::Colour background,
                       juce::Colour foreground);
    static float labelWidth (const juce::String& text);

    song::Timeline timeline() const;
    // Where the start marker stands and whether it is held by the artist.
    double markerPosition() const;
    bool markerHeld() const { return dragging || dropPos >= 0.0; }
    bool isDragging() const { return dragging; }
    double timelineStart() const { return viewStart; }
    int bandHeightNow() const { return bandHeight; }
    const ArtistModel& shownModel() const { return model; }
    // The cursor a pointer at this point of the view would get.
    juce::MouseCursor cursorAt (juce::Point<int> point) const;

    std::function<void (bool)> onMainMix;
    std::function<void (bool)> onTracksOpen;
    std::function<void (int)> onStartBar;
    std::function<void (const TrackInfo&, bool)> onTrackMute;
    // The lane as the view showed it when it was clicked.
    std::function<void (const TakeLane&)> onListen;
    std::function<void()> onSongMenu;

private:
    // A marker on the timeline: its line from the labels down, and its flag.
    struct Marker
    {
        float x;
        float height;
        juce::String text;
        juce::Colour colour, textColour;

        bool operator== (const Marker&) const = default;
    };
    std::vector<Marker> markers() const;
    void repaintStrips (const std::vector<juce::Rectangle<double>>& strips);
    // Rows of the lanes as the view shows them, within the scroll view.
    juce::Range<double> inView (juce::Range<int> lanesRows) const;

    bool dragAllowed (float x) const;
    double snappedAt (float x) const;
    void paintRuler (juce::Graphics& g);
    void paintLoop (juce::Graphics& g);
    void paintTicks (juce::Graphics& g);
    void paintMainMix (juce::Graphics& g);
    void paintMarkers (juce::Graphics& g);
    void paintScrollIndicator (juce::Graphics& g);
    void repaintAll();

    ArtistModel model;
    double viewStart = 0.0;
    bool dragging = false;
    double dragPos = 0.0;
    double dropPos = -1.0;
    int bandHeight = song::smallestBand;

public:
    juce::TextButton mainMixChip { "ON" };
    Lanes lanes { *this };
    ScrollView scroll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongView)
};
} // namespace yb
