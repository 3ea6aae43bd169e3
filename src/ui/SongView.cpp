// The song view's timeline: layout and paging, the ruler, the ticks, the main
// mix, the markers and dragging the start marker.

#include "ui/SongView.h"

#include <algorithm>
#include <cmath>

#include "takes/TakeLane.h"
#include "takes/WaveformTimeline.h"
#include "ui/ArtistTexts.h"
#include "ui/Raise.h"
#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb
{
namespace
{
using song::timelineLeft;

constexpr int labelsBottom = 26;
constexpr int rulerBottom = 48;
constexpr int clickBottom = 78;
// Holding the marker this close to an edge scrolls a bar each repeat.
constexpr int rightEdge = 24;
constexpr int leftEdgeX = 163;
constexpr int dragRepeatMs = 90;
constexpr int grabDistance = 6;
// The start flag gives way to the playing position's when closer than this.
constexpr double startFlagRoom = 60.0;
constexpr float quietLevel = WaveformTimeline::quietestTrackLevel;

// The largest level stored in [first, last), walking on from `from`, which
// the caller keeps for the next column; a negative value when none is.
float columnLevel (const SlotLevels& slots, SlotLevels::const_iterator& from, int64_t first, int64_t last)
{
    while (from != slots.end() && from->first < first)
        ++from;
    auto level = -1.0f;
    for (auto it = from; it != slots.end() && it->first < last; ++it)
        level = std::max (level, it->second);
    return level;
}

// The x of the last column that holds a level, or -1. Walks back from the
// last slot stored, so a timeline played up to its end stops at once.
int lastLevelColumn (const std::vector<song::Column>& shown, const SlotLevels& slots)
{
    if (slots.empty())
        return -1;
    const auto lastSlot = slots.lastSlot();
    for (auto c = shown.rbegin(); c != shown.rend(); ++c)
    {
        if (c->first > lastSlot)
            continue;
        const auto at = slots.lower_bound (c->first);
        if (at != slots.end() && at->first < c->last)
            return c->x;
    }
    return -1;
}

// The columns from fromX to toX that the area being redrawn touches: most
// redraws are thin strips where the markers moved.
std::vector<song::Column> columnsInClip (const juce::Graphics& g, const song::Timeline& t, double fromX, double toX)
{
    const auto clip = g.getClipBounds();
    // A column's bar reaches 1.6 pixels right of its x.
    return song::columns (t, std::max (fromX, clip.getX() - 2.0), std::min (toX, (double) clip.getRight()));
}

// All the view shows but the positions, which move on every tick while the
// beat plays, and the take lanes, of which the one being recorded is drawn
// further on every tick while a take records.
bool showsTheSameBesidePositions (const ArtistModel& a, const ArtistModel& b)
{
    return a.beatPlaying == b.beatPlaying && a.recording == b.recording && a.takeNumber == b.takeNumber
        && a.numerator == b.numerator && a.denominator == b.denominator && a.transportAllowed == b.transportAllowed
        && a.metronome == b.metronome && a.countingIn == b.countingIn && a.loopStart == b.loopStart
        && a.loopLength == b.loopLength && a.mutingAllowed == b.mutingAllowed && a.songName == b.songName
        && a.mainMix == b.mainMix && a.listenIndex == b.listenIndex && a.tracks == b.tracks
        && a.trackActivity == b.trackActivity;
}

bool showsTheSame (const ArtistModel& a, const ArtistModel& b)
{
    return showsTheSameBesidePositions (a, b) && a.recordPosition == b.recordPosition && a.position == b.position
        && a.takeLanes == b.takeLanes && a.listenPos == b.listenPos;
}

// The lanes of `now` are those of `before`, or the last of them drawn on
// further: the lane of a take that goes on forward only ever grows past its
// end (addTakePiece).
bool lanesDrawnOn (const std::vector<std::shared_ptr<const TakeLane>>& before,
                   const std::vector<std::shared_ptr<const TakeLane>>& now)
{
    if (before.size() != now.size() || ! std::equal (now.begin(), now.end() - (now.empty() ? 0 : 1), before.begin()))
        return false;
    if (now.empty() || now.back() == before.back())
        return true;
    if (now.back() == nullptr || before.back() == nullptr)
        return false;
    const auto& a = *before.back();
    const auto& b = *now.back();
    return a.take == b.take && a.pass == b.pass && a.song == b.song && b.end >= a.end
        && b.parts.size() >= a.parts.size();
}

// The timelines the controller draws into in place, the beat's and the
// producer's tracks', changed since the last model.
bool timelinesDrawnOn (const ArtistModel& m)
{
    if (m.mainMix != nullptr && m.mainMix->changed.any())
        return true;
    if (m.trackActivity != nullptr)
        for (const auto& [name, activity] : *m.trackActivity)
            if (activity != nullptr && activity->changed.any())
                return true;
    return false;
}

// The columns that read a slot lie up to a column's step either side of it.
constexpr double columnMargin = song::columnStep + 1.0;
// The note after the main mix's last bar: its offset and width.
constexpr int notPlayedGap = 12;
constexpr int notPlayedWidth = 120;
} // namespace

SongView::SongView()
{
    // The view fills its own ground, so the strips it redraws while the beat
    // plays do not have the window below it painted again each time.
    setOpaque (true);
    paper::setVariant (mainMixChip, paper::chip);
    mainMixChip.setClickingTogglesState (true);
    mainMixChip.setToggleState (true, juce::dontSendNotification);
    mainMixChip.setTitle ("Main mix on");
    mainMixChip.onClick = [this]
    {
        const auto on = mainMixChip.getToggleState();
        mainMixChip.setButtonText (on ? "ON" : "OFF");
        repaint (0, clickBottom, getWidth(), bandHeight);
        raise (onMainMix, on);
    };
    addAndMakeVisible (mainMixChip);

    scroll.setViewedComponent (&lanes, false);
    scroll.onVisibleAreaChanged = [this] { repaint(); };
    addAndMakeVisible (scroll);
    // The lanes' own clicks drag the marker too; their buttons' do not.
    lanes.addMouseListener (this, false);
}

void SongView::setModel (const ArtistModel& newModel)
{
    // A model that changed none of what this view shows, with no dropped
    // marker to let go of and no timeline drawn on since the last, draws
    // nothing new: the lists in it are replaced whenever they change.
    if (showsTheSame (newModel, model) && dropPos < 0.0 && ! timelinesDrawnOn (newModel))
        return;

    // While the beat plays the markers move and the main mix, the producer's
    // tracks and the take being recorded are drawn on a little every tick:
    // the view redraws those strips, not the whole timeline 20 times a
    // second, as long as nothing else changed and the timeline stayed put.
    const auto movedOnly = dropPos < 0.0 && showsTheSameBesidePositions (newModel, model)
                        && lanesDrawnOn (model.takeLanes, newModel.takeLanes);
    const auto markersBefore = movedOnly ? markers() : std::vector<Marker>();
    const auto listenBefore = model.listenPos;
    const auto shownBefore = lanes.rowsShown();
    const auto startBefore = viewStart;
    const auto bandBefore = bandHeight;
    const auto lanesHeightBefore = lanes.getHeight();
    const auto lastLaneBefore = model.takeLanes.empty() ? nullptr : model.takeLanes.back();
    const auto lastGainBefore = lanes.lastGain();

    model = newModel;
    dropPos = -1.0;

    if (model.recording && dragging)
    {
        dragging = false;
        beginDragAutoRepeat (0);
    }

    resized();

    const auto samePlace = viewStart == startBefore && bandHeight == bandBefore
                        && lanes.getHeight() == lanesHeightBefore && lanes.rowsShown() == shownBefore
                        && lanes.lastGain() == lastGainBefore;
    if (! (movedOnly && samePlace))
    {
        repaintAll();
        return;
    }

    const auto t = timeline();
    std::vector<juce::Rectangle<double>> strips;
    // A marker's line runs down from the labels; its flag stands above them.
    const auto markersNow = markers();
    const auto markerGone = [&] (const std::vector<Marker>& from, const std::vector<Marker>& to)
    {
        for (const auto& marker : from)
            if (std::find (to.begin(), to.end(), marker) == to.end())
            {
                strips.push_back ({ marker.x - 1.0, (double) labelsBottom - 1.0, 4.0, marker.height + 2.0 });
                strips.push_back ({ marker.x - 1.0, 7.0, labelWidth (marker.text) + 3.0, 18.0 });
            }
    };
    markerGone (markersBefore, markersNow);
    markerGone (markersNow, markersBefore);
    if (model.listenPos != listenBefore)
        for (const auto p : { listenBefore, model.listenPos })
            if (p >= 0.0)
                strips.push_back ({ t.x (p) - 1.0, 0.0, 4.0, (double) getHeight() });

    const auto changedSlots = [&] (const WaveformTimeline& w, double after, double top, double height)
    {
        if (w.changed.any())
        {
            const auto from = t.x ((double) w.changed.first / WaveformTimeline::slotsPerQuarterNote) - columnMargin;
            // In double: a timeline changed everywhere reaches the largest slot.
            const auto to = t.x (((double) w.changed.last + 1.0) / WaveformTimeline::slotsPerQuarterNote) + columnMargin + after;
            strips.push_back ({ from, top, to - from, height });
        }
    };
    // The main mix's band holds its bars and its note of what is not played yet.
    if (model.mainMix != nullptr)
        changedSlots (*model.mainMix, notPlayedGap + notPlayedWidth, clickBottom, bandHeight);
    // A track's levels and the take being recorded are drawn in their own
    // rows of the lanes only.
    if (model.trackActivity != nullptr)
        for (const auto& [name, activity] : *model.trackActivity)
            if (const auto rows = inView (lanes.trackRow (name)); activity != nullptr && ! rows.isEmpty())
                changedSlots (*activity, 0.0, rows.getStart(), rows.getLength());
    if (! model.takeLanes.empty() && model.takeLanes.back() != lastLaneBefore)
    {
        const auto rows = inView (lanes.laneRows ((int) model.takeLanes.size() - 1));
        const auto from = t.x (lastLaneBefore->end) - columnMargin;
        strips.push_back ({ from, rows.getStart(), t.x (model.takeLanes.back()->end) + columnMargin - from,
                            rows.getLength() });
    }

    repaintStrips (strips);
}

void SongView::repaintStrips (const std::vector<juce::Rectangle<double>>& strips)
{
    const auto bounds = getLocalBounds().toDouble();
    for (const auto& strip : strips)
    {
        // Far-off positions (a timeline changed everywhere) stop at the edges.
        const auto inside = strip.getIntersection (bounds);
        if (! inside.isEmpty())
            repaint (inside.getSmallestIntegerContainer());
    }
}

juce::Range<double> SongView::inView (juce::Range<int> lanesRows) const
{
    const auto top = scroll.getY() - scroll.getViewPositionY();
    const auto shown = juce::Range<int> (scroll.getY(), scroll.getBottom());
    const auto rows = (lanesRows + top).getIntersectionWith (shown);
    return { (double) rows.getStart(), (double) rows.getEnd() };
}

void SongView::setTracksOpen (bool open)
{
    lanes.tracksFold.open = open;
    lanes.tracksFold.setTitle (open ? "Hide the producer's tracks" : "Show the producer's tracks");
    resized();
}

void SongView::scrollLanesToTop()
{
    scroll.setViewPosition (0, 0);
}

song::Timeline SongView::timeline() const
{
    return { getWidth(), song::barLength (model.numerator, model.denominator), viewStart };
}

void SongView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto trackCount = model.tracks != nullptr ? (int) model.tracks->size() : 0;
    const auto allowance = song::tracksAllowance (trackCount, tracksOpen());

    bandHeight = song::bandHeight (h, song::naturalLanesHeight (model, lanes.expanded), allowance);
    mainMixChip.setBounds (94, 68 + bandHeight / 2, 34, 20);
    scroll.setBounds (0, clickBottom + bandHeight, w, std::max (0, h - clickBottom - bandHeight));

    if (! dragging)
        viewStart = song::pagedViewStart (model, w, viewStart);

    lanes.update();
}

void SongView::repaintAll()
{
    repaint();
    lanes.repaint();
}

// ------------------------------------------------------------------ painting

void SongView::paint (juce::Graphics& g)
{
    g.fillAll (paper::ground);
    paintRuler (g);
    g.reduceClipRegion (timelineLeft + 1, 0, getWidth(), getHeight());
    paintLoop (g);
    paintTicks (g);
    paintMainMix (g);
}

void SongView::paintRuler (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto t = timeline();

    g.setFont (paper::mono (10.0f, paper::Weight::medium));
    const auto firstBar = (int) std::round (viewStart / t.barLen) + 1;
    for (int i = 0; i < t.bars; ++i)
    {
        const auto x = timelineLeft + i * (w - timelineLeft) / t.bars;
        g.setColour (paper::hair);
        g.fillRect (x, rulerBottom, 1, bandHeight + 30);
        // Only the numbers in the area redrawn: most redraws are thin strips.
        if (! g.clipRegionIntersects ({ x + 3, labelsBottom, 40, 22 }))
            continue;
        g.setColour (paper::ink);
        g.drawText (juce::String (firstBar + i), x + 3, labelsBottom, 40, 22, juce::Justification::centredLeft, false);
    }

    g.setColour (paper::ink);
    g.fillRect (0, labelsBottom, w, 1);
    g.fillRect (0, rulerBottom, w, 1);
    g.setColour (paper::hair);
    g.fillRect (0, clickBottom, w, 1);

    paper::caps (g, "Song", { 16, labelsBottom, 80, 22 }, paper::muted, juce::Justification::centredLeft, 11.0f);
    g.setFont (paper::sans (13.0f, paper::Weight::regular));
    g.setColour (model.metronome ? paper::ink : paper::faint);
    g.drawText ("Click", 16, rulerBottom, 60, 30, juce::Justification::centredLeft, false);
    g.setColour (mainMixChip.getToggleState() ? paper::ink : paper::faint);
    g.drawText ("Main mix", 16, clickBottom, 70, bandHeight, juce::Justification::centredLeft, false);
}

void SongView::paintLoop (juce::Graphics& g)
{
    if (model.loopLength <= 0.0)
        return;

    const auto t = timeline();
    const auto x1 = (float) t.x (model.loopStart);
    const auto x2 = (float) t.x (model.loopStart + model.loopLength);
    g.setColour (paper::ink.withAlpha (0.08f));
    g.fillRect (x1, 27.0f, x2 - x1, 21.0f);
    g.setColour (paper::ink);
    g.fillRect (x1, 27.0f, x2 - x1, 3.0f);
    g.setColour (paper::ink.withAlpha (0.35f));
    for (auto x : { x1, x2 })
        g.fillRect (x, 27.0f, 1.0f, (float) bandHeight + 51.0f);
}

void SongView::paintTicks (juce::Graphics& g)
{
    const auto t = timeline();
    const auto step = 4.0 / std::max (1, model.denominator);
    const auto end = viewStart + t.span();
    g.setColour (model.metronome ? paper::ink : paper::hair);

    // Each tick from the left edge on its own, so that rounding does not
    // pile up across a wide window.
    for (int k = 0;; ++k)
    {
        const auto beat = viewStart + k * step;
        if (beat >= end)
            break;
        const auto x = (float) t.x (beat);
        const auto barStart = std::fmod (beat + 0.000001, t.barLen) < 0.001;
        if (barStart)
            g.fillRect (x, 52.0f, 1.4f, 22.0f);
        else
            g.fillRect (x, 58.0f, 1.4f, 10.0f);
    }
}

void SongView::paintMainMix (juce::Graphics& g)
{
    if (model.mainMix == nullptr)
        return;

    const auto w = getWidth();
    const auto centre = clickBottom + bandHeight / 2;
    const auto& slots = model.mainMix->slots;
    const auto shown = columnsInClip (g, timeline(), timelineLeft, w);
    auto from = shown.empty() ? slots.end() : slots.lower_bound (shown.front().first);
    juce::RectangleList<float> dashes;

    // A dotted centre line where nothing was played.
    for (const auto& column : shown)
        if (columnLevel (slots, from, column.first, column.last) < 0.0f && (column.x / song::columnStep) % 2 == 0)
            dashes.addWithoutMerging ({ (float) column.x, (float) centre, 3.0f, 1.0f });
    g.setColour (paper::hair);
    g.fillRectList (dashes);

    const auto on = mainMixChip.getToggleState();
    levels (g, *model.mainMix, timelineLeft, w, (float) centre, bandHeight / 2.0f - 6.0f,
            on ? paper::ink : paper::faint.withAlpha (0.6f), false, 1.0f);

    const auto notePlace = juce::Rectangle<int> (0, bandHeight + 58, w, 16);
    if (! g.clipRegionIntersects (notePlace))
        return;
    const auto last = lastLevelColumn (song::columns (timeline(), timelineLeft, w), slots);
    if (last < w - 120)
    {
        g.setColour (paper::faint);
        g.setFont (paper::mono (10.0f, paper::Weight::medium));
        g.drawText ("not played yet", std::max (last + notPlayedGap, 148), bandHeight + 58, notPlayedWidth, 16,
                    juce::Justification::centredLeft, false);
    }
}

void SongView::levels (juce::Graphics& g, const WaveformTimeline& timeline, double fromX, double toX, float centreY,
                       float halfHeight, juce::Colour colour, bool quietSkip, float gain) const
{
    const auto& slots = timeline.slots;
    const auto shown = columnsInClip (g, this->timeline(), fromX, toX);
    auto from = shown.empty() ? slots.end() : slots.lower_bound (shown.front().first);

    juce::RectangleList<float> bars;
    for (const auto& column : shown)
    {
        const auto level = columnLevel (slots, from, column.first, column.last);
        if (level < 0.0f || (quietSkip && level < quietLevel))
            continue;
        const auto h = std::max (std::min (level * gain, 1.0f) * halfHeight, 1.0f);
        bars.addWithoutMerging ({ (float) column.x, centreY - h, 1.6f, 2.0f * h });
    }

    g.setColour (colour);
    g.fillRectList (bars);
}

float SongView::labelWidth (const juce::String& text)
{
    return paper::mono (10.0f, paper::Weight::semiBold).getStringWidthFloat (text) + 10.0f;
}

void SongView::label (juce::Graphics& g, const juce::String& text, float x, juce::Colour background,
                      juce::Colour foreground)
{
    const auto font = paper::mono (10.0f, paper::Weight::semiBold);
    const auto box = juce::Rectangle<float> (x, 8.0f, labelWidth (text), 16.0f);
    g.setColour (background);
    g.fillRect (box);
    g.setColour (foreground);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

double SongView::markerPosition() const
{
    if (dragging)
        return dragPos;
    return dropPos >= 0.0 ? dropPos : model.position;
}

void SongView::paintOverChildren (juce::Graphics& g)
{
    g.setColour (paper::ink);
    g.fillRect (0, scroll.getY(), getWidth(), 1);
    g.fillRect (timelineLeft, labelsBottom, 1, getHeight() - labelsBottom);
    paintScrollIndicator (g);

    g.reduceClipRegion (timelineLeft - 1, 0, getWidth(), getHeight());
    paintMarkers (g);
}

void SongView::paintScrollIndicator (juce::Graphics& g)
{
    const auto lanesHeight = (float) lanes.getHeight();
    const auto visible = (float) scroll.getHeight();
    if (lanesHeight - visible <= 1.0f)
        return;

    const auto top = (float) scroll.getY() + 3.0f + (float) scroll.getViewPositionY() * visible / lanesHeight;
    g.setColour (paper::ink.withAlpha (0.22f));
    g.fillRoundedRectangle ((float) getWidth() - 6.0f, top, 3.0f, visible * visible / lanesHeight - 6.0f, 1.5f);
}

std::vector<SongView::Marker> SongView::markers() const
{
    const auto t = timeline();
    const auto m = markerPosition();
    const auto bar = [&] (double p) { return juce::String (song::barOf (p, t.barLen)); };
    const auto down = (float) (getHeight() - labelsBottom);
    const auto held = markerHeld();
    std::vector<Marker> out;

    if (! model.beatPlaying)
    {
        out.push_back ({ (float) t.x (m), down, utf8 ("STOPPED · BAR ") + bar (m), held ? paper::orange : paper::ink,
                         held ? paper::onOrange : paper::ground });
        return out;
    }

    const auto playingX = (float) t.x (model.recordPosition);
    if (held)
        out.push_back ({ (float) t.x (m), down, "FROM BAR " + bar (m), paper::orange, paper::onOrange });
    else if (std::abs (t.x (model.position) - playingX) > startFlagRoom)
        out.push_back ({ (float) t.x (model.position), 22.0f, "START", paper::orange, paper::onOrange });

    out.push_back ({ playingX, down, (model.recording ? "BAR " : utf8 ("PLAYING · BAR ")) + bar (model.recordPosition),
                     paper::ink, paper::ground });
    return out;
}

void SongView::paintMarkers (juce::Graphics& g)
{
    for (const auto& marker : markers())
    {
        g.setColour (marker.colour);
        g.fillRect (marker.x, (float) labelsBottom, 2.0f, marker.height);
        label (g, marker.text, marker.x, marker.colour, marker.textColour);
    }
}

// ------------------------------------------------------------ the start marker

bool SongView::dragAllowed (float x) const
{
    return model.transportAllowed && ! model.recording && x > timelineLeft;
}

juce::MouseCursor SongView::cursorAt (juce::Point<int> point) const
{
    if (! model.transportAllowed || model.recording || point.x < timelineLeft + 1)
        return juce::MouseCursor::NormalCursor;
    if (std::abs (point.x - timeline().x (markerPosition())) <= grabDistance)
        return juce::MouseCursor::LeftRightResizeCursor;
    return juce::MouseCursor::PointingHandCursor;
}

juce::MouseCursor SongView::getMouseCursor()
{
    return cursorAt (getMouseXYRelative());
}

double SongView::snappedAt (float x) const
{
    const auto t = timeline();
    return std::max (0.0, std::round (t.positionAt (x) / t.barLen) * t.barLen);
}

void SongView::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.getEventRelativeTo (this).position.x;
    if (! dragAllowed (x))
        return;

    dragging = true;
    dragPos = snappedAt (x);
    beginDragAutoRepeat (dragRepeatMs);
    repaintAll();
}

void SongView::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto x = e.getEventRelativeTo (this).position.x;
    const auto barLen = timeline().barLen;
    if (x > (float) (getWidth() - rightEdge))
        viewStart += barLen;
    else if (x <= (float) leftEdgeX)
        viewStart = std::max (0.0, viewStart - barLen);

    dragPos = snappedAt (std::clamp (x, (float) timelineLeft, (float) getWidth()));
    repaintAll();
}

void SongView::mouseUp (const juce::MouseEvent&)
{
    // A drag refused at its start, or ended by a take starting, sends
    // nothing: its bar would be a stale one.
    if (! dragging)
        return;

    dragging = false;
    beginDragAutoRepeat (0);
    dropPos = dragPos;
    raise (onStartBar, (int) std::lround (dragPos / timeline().barLen) + 1);
    repaintAll();
}
} // namespace yb
