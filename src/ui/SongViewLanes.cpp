// The song view's lanes: a row per take or pass with its waveform and listen
// button, and the producer's tracks under their fold; and the two buttons
// the lanes draw themselves.

#include "ui/SongView.h"

#include <algorithm>

#include "takes/TakeLane.h"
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
using song::Row;
using song::timelineLeft;

constexpr int linkHeight = 18;

// A model without a track list gives the shared empty vector, so callers can loop without a null
// check. The reference points into the model's own list and is good only while that list lives.
const std::vector<TrackInfo>& tracksOf (const ArtistModel& m)
{
    static const std::vector<TrackInfo> none;
    return m.tracks != nullptr ? *m.tracks : none;
}

// The lane a take records into right now.
bool beingRecorded (const ArtistModel& m, int lane)
{
    // Recording alone is not enough: until the running take has a lane of its own, the last lane
    // belongs to an earlier take, and the take number tells them apart. The lane must be the index
    // of an existing one, since -1 with no lanes would pass the comparison and reach back() on an
    // empty list.
    return m.recording && lane == (int) m.takeLanes.size() - 1 && m.takeLanes.back()->take == m.takeNumber;
}

int linkWidth (const juce::String& text)
{
    return (int) paper::linkTextWidth (text);
}

// Keeps `count` buttons in the list, reusing those there are.
template <typename Button>
void keep (std::vector<std::unique_ptr<Button>>& buttons, size_t count, juce::Component& parent)
{
    // The list owns the buttons, so popping one destroys it and takes it off its parent. Buttons
    // are matched by position only: one that is kept may have stood for another row, so callers
    // must set all that differs between rows again.
    while (buttons.size() > count)
        buttons.pop_back();
    while (buttons.size() < count)
        parent.addAndMakeVisible (*buttons.emplace_back (std::make_unique<Button>()));
}
} // namespace

// The owner is still being constructed here, and its scroll member is declared after the lanes, so
// this only stores the reference. The view may be used from the callbacks and from update(), not
// from this body. Both buttons start hidden until update() decides.
SongView::Lanes::Lanes (SongView& owner) : view (owner)
{
    tracksFold.label = "Tracks";
    tracksFold.setTitle ("Show the producer's tracks");
    tracksFold.onClick = [this] { tracksFoldClicked(); };
    addChildComponent (tracksFold);

    paper::setVariant (songButton, paper::link);
    songButton.setTooltip ("The folder this session's takes go in, in Music/Yarrowby/My Takes. Click to move them "
                           "to another song.");
    songButton.onClick = [this] { raise (view.onSongMenu); };
    addChildComponent (songButton);
}

// The order matters: the helpers at the end read shownRows, contentHeight, the gains and the new
// width, so these must be settled first. The scroll view needs its height before this runs, as the
// rows and the closed fold are fitted to it.
void SongView::Lanes::update()
{
    const auto& m = view.model;
    const auto& tracks = tracksOf (m);
    const auto open = tracksFold.open;
    const auto visible = view.scroll.getHeight();
    const auto count = (int) tracks.size();

    shownRows = song::rows (m, expanded, 0, visible, song::tracksAllowance (count, open));
    // Relies on song::rows giving at least one row.
    contentHeight = shownRows.back().y + shownRows.back().height;
    // Pins the closed fold to the bottom of the visible area. With rows ending at 200, 400 pixels
    // visible and a fold of, say, 40, contentHeight becomes 360; with rows ending at 500 it stays
    // 500 and the fold is reached by scrolling.
    if (count > 0 && ! open)
        contentHeight = std::max (contentHeight, visible - song::foldHeight);

    const auto tracksHeight = count == 0 ? 0 : song::foldHeight + (open ? song::trackRowHeight * count : 0);
    // Never shorter than the visible area, so the bar grid can run down to its bottom when there
    // are few rows.
    setSize (view.getWidth(), std::max (contentHeight + tracksHeight, visible));

    updateGains();
    updateTakeFolds (shownRows);
    updateListenButtons (shownRows);
    updateMuteButtons();
    updateTracksFold();
    updateSongButton();
}

void SongView::Lanes::updateGains()
{
    const auto& lanes = view.model.takeLanes;
    std::vector<std::pair<std::shared_ptr<const TakeLane>, float>> fresh;
    fresh.reserve (lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        // A gain is kept only if the same copy of the lane stands at the same index; a replaced
        // copy or a shifted position is measured again. Because gains holds a shared pointer, an
        // old copy stays alive until this comparison is done and a new lane can't turn up at its
        // address.
        const auto known = i < gains.size() && gains[i].first == lanes[i];
        fresh.emplace_back (lanes[i], known ? gains[i].second : song::laneGain (*lanes[i]));
    }
    gains = std::move (fresh);
}

void SongView::Lanes::updateTakeFolds (const std::vector<Row>& rows)
{
    const auto& m = view.model;
    std::vector<const Row*> folded;
    // A take with a single pass has nothing to unfold; paintRow draws its name instead. The
    // pointers refer into rows, which must not change while they are used.
    for (const auto& row : rows)
        if (row.kind == Row::take && row.passes > 1)
            folded.push_back (&row);

    keep (takeFolds, folded.size(), *this);
    for (size_t i = 0; i < folded.size(); ++i)
    {
        const auto& row = *folded[i];
        auto& fold = *takeFolds[i];
        const auto take = m.takeLanes[(size_t) row.index]->take;
        const auto name = song::takeName (take);
        const auto open = expanded.count (take) > 0;
        const auto emphasis = beingRecorded (m, row.index);
        const auto sublabel = juce::String (row.passes) + " passes";
        // Only a fold that shows something new is redrawn: this runs on
        // every tick while a take records.
        const auto redraw = fold.open != open || fold.emphasis != emphasis || fold.label != name || fold.sublabel != sublabel;
        fold.takeNumber = take;
        fold.open = open;
        fold.emphasis = emphasis;
        fold.label = name;
        fold.sublabel = sublabel;
        fold.setTitle ((fold.open ? "Hide the passes of " : "Show the passes of ") + name);
        // Ends at 96, short of the listen button that starts at 104 in the same row.
        fold.setBounds (0, row.y, 96, row.height);
        // Captures the take number, not the row or lane index, which can change as takes are
        // added. The expanded set is keyed by the same number.
        fold.onClick = [this, take] { foldClicked (take); };
        if (redraw)
            fold.repaint();
    }
}

void SongView::Lanes::updateListenButtons (const std::vector<Row>& rows)
{
    const auto& m = view.model;
    std::vector<const Row*> playable;
    // Armed and placeholder rows have no lane to play. An unfolded take can have a button on its
    // own row and on each pass row.
    for (const auto& row : rows)
        if (row.kind == Row::take || row.kind == Row::pass)
            playable.push_back (&row);

    keep (listenButtons, playable.size(), *this);
    for (size_t i = 0; i < playable.size(); ++i)
    {
        const auto& row = *playable[i];
        auto& button = *listenButtons[i];
        const auto& lane = *m.takeLanes[(size_t) row.index];
        const auto playing = row.index == m.listenIndex;
        const auto redraw = button.playing != playing;
        button.index = row.index;
        button.playing = playing;
        // Listening back is blocked for all lanes while recording, not just for the lane being
        // recorded.
        button.setEnabled (! m.recording);
        auto title = (button.playing ? "Stop " : "Listen back to ") + song::takeName (lane.take);
        if (row.kind == Row::pass)
            title << ", pass " << lane.pass;
        button.setTitle (title);
        button.setBounds (104, row.y + (row.height - 18) / 2, 24, 18);
        // Holds a share of the lane itself: should the model drop or reorder its lanes before the
        // click, the callback still gets the one this button was set up for, where an index could
        // name another.
        button.onClick = [this, shown = m.takeLanes[(size_t) row.index]] { raise (view.onListen, *shown); };
        if (redraw)
            button.repaint();
    }
}

void SongView::Lanes::updateMuteButtons()
{
    const auto& m = view.model;
    const auto& tracks = tracksOf (m);

    keep (muteButtons, tracks.size(), *this);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        auto& button = *muteButtons[i];
        paper::setVariant (button, paper::chip);
        button.setButtonText ("M");
        button.setToggleState (track.muted, juce::dontSendNotification);
        button.setEnabled (m.mutingAllowed);
        button.setTitle ((track.muted ? "Unmute " : "Mute ") + track.name);
        button.setVisible (tracksFold.open);
        // Shares the column of the listen buttons. The offset grows by one track row per track, in
        // step with the rows paint() draws, so a change to the fold or track row height has to be
        // checked against the 32 here.
        button.setBounds (104, contentHeight + 32 + song::trackRowHeight * (int) i, 24, 18);
        // The track as shown when the chip was: a list that changes before
        // the click is not read.
        button.onClick = [this, track] { raise (view.onTrackMute, track, ! track.muted); };
    }
}

void SongView::Lanes::updateTracksFold()
{
    const auto& m = view.model;
    const auto& tracks = tracksOf (m);
    // Feeds the summary: three tracks with two muted read "3 tracks · 2 muted", and with none
    // muted the second half is left out.
    const auto muted = (int) std::count_if (tracks.begin(), tracks.end(), [] (const TrackInfo& t) { return t.muted; });

    tracksFold.setVisible (! tracks.empty());
    auto summary = juce::String ((int) tracks.size()) + (tracks.size() == 1 ? " track" : " tracks");
    if (muted > 0)
        summary << utf8 (" · ") << muted << " muted";
    auto hint = ! tracksFold.open ? juce::String()
              : m.mutingAllowed   ? "Muting a track mutes it for the producer too."
                                  : "The producer hasn't allowed muting.";
    // The open flag needs no test of its own: the hint is empty while closed and never empty while
    // open, so opening or closing changes it. The comparison must come before the moves below.
    const auto redraw = summary != tracksFold.summary || hint != tracksFold.hint;
    tracksFold.summary = std::move (summary);
    tracksFold.hint = std::move (hint);
    tracksFold.setBounds (0, contentHeight, getWidth(), song::foldHeight);
    if (redraw)
        tracksFold.repaint();
}

void SongView::Lanes::updateSongButton()
{
    const auto& m = view.model;
    const auto text = songButtonText (m.songName);
    // A long name may take at most half the width. At 600 pixels wide, a text of 400 asks for 402,
    // gets 300 and starts at 284, leaving 16 free on the right.
    const auto w = std::min (linkWidth (text) + 2, getWidth() / 2);
    songButton.setButtonText (text);
    songButton.setBounds (getWidth() - w - 16, 5, w, linkHeight);
    songButton.setVisible (m.songName.isNotEmpty());
    songButton.setEnabled (! m.recording);
}

void SongView::Lanes::foldClicked (int take)
{
    // erase returns how many it removed, so a take that was unfolded is folded here, and one that
    // was not in the set is added.
    if (! expanded.erase (take))
        expanded.insert (take);
    // Unfolding changes the rows and their heights, so the layout is redone from the view rather
    // than for this fold alone.
    view.resized();
    repaint();
}

void SongView::Lanes::tracksFoldClicked()
{
    // Worked out once, before the view changes the fold, so the view and the callback get the same
    // state.
    const auto open = ! tracksFold.open;
    view.setTracksOpen (open);
    view.repaintAll();
    raise (view.onTracksOpen, open);
}

juce::MouseCursor SongView::Lanes::getMouseCursor()
{
    // The lanes scroll inside the view, so the pointer's position here differs from the one
    // cursorAt expects and has to be converted.
    return view.cursorAt (view.getLocalPoint (this, getMouseXYRelative()));
}

// A lane can be drawn twice, as its take's row and as a pass, so the result spans from the first
// to the last. The empty start is replaced, not joined: rows at 40 to 80 and 80 to 104 give 40 to
// 104, whereas a union with the empty range at 0 would begin at 0.
juce::Range<int> SongView::Lanes::laneRows (int laneIndex) const
{
    juce::Range<int> span;
    for (const auto& row : shownRows)
        if (row.index == laneIndex)
            span = span.isEmpty() ? juce::Range<int> (row.y, row.y + row.height)
                                  : span.getUnionWith ({ row.y, row.y + row.height });
    return span;
}

// Tracks are laid out only while the fold is open. If two share a name, the first one's row is
// returned.
juce::Range<int> SongView::Lanes::trackRow (const juce::String& name) const
{
    const auto& tracks = tracksOf (view.model);
    if (! tracksFold.open)
        return {};
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].name == name)
        {
            const auto y = contentHeight + song::foldHeight + song::trackRowHeight * (int) i;
            return { y, y + song::trackRowHeight };
        }
    return {};
}

// ------------------------------------------------------------------ painting

void SongView::Lanes::paint (juce::Graphics& g)
{
    // Only the rows in sight: the scroll view shows a part of many lanes
    // and tracks.
    if (shownRows.empty())
        return; // not laid out yet
    const auto clip = g.getClipBounds();
    // A row that merely touches the edge is out: with a clip from 100 to 200, a row at 80 that is
    // 20 high ends at 100 and is skipped.
    const auto inSight = [&] (int y, int h) { return y < clip.getBottom() && y + h > clip.getY(); };

    paintHeader (g);
    for (const auto& row : shownRows)
        if (inSight (row.y, row.height))
            paintRow (g, row);

    const auto& tracks = tracksOf (view.model);
    // The rows draw their own piece of the grid; this fills the gap from the last row to the
    // tracks' fold, or to the bottom without tracks. The gap may be zero, which paintGrid ignores.
    const auto rowsEnd = shownRows.back().y + shownRows.back().height;
    const auto gridEnd = tracks.empty() ? getHeight() : contentHeight;
    paintGrid (g, rowsEnd, gridEnd - rowsEnd);

    if (tracks.empty())
        return;

    g.setColour (paper::ink);
    g.fillRect (0, contentHeight, getWidth(), 1);
    if (! tracksFold.open)
        return;

    for (size_t i = 0; i < tracks.size(); ++i)
        if (const auto y = contentHeight + song::foldHeight + song::trackRowHeight * (int) i;
            inSight (y, song::trackRowHeight))
            paintTrack (g, tracks[i], y);
}

void SongView::Lanes::paintHeader (juce::Graphics& g)
{
    const auto& m = view.model;
    g.setColour (paper::ink);
    g.setFont (paper::sans (13.0f, paper::Weight::semiBold));
    g.drawText ("Takes", 16, 0, 60, song::lanesHeader, juce::Justification::centredLeft, false);
    // The mono face has no round dot: the recording light is drawn.
    if (m.recording)
    {
        // The text box ends at 119 and the light covers 122 to 128, so both forms of the caption
        // end at the same 128.
        paper::caps (g, "MIC", { 80, 0, 39, song::lanesHeader }, paper::orange, juce::Justification::centredRight,
                     10.0f);
        g.fillEllipse (122.0f, song::lanesHeader / 2.0f - 3.0f, 6.0f, 6.0f);
    }
    else
    {
        paper::caps (g, "MIC", { 80, 0, 48, song::lanesHeader }, paper::faint, juce::Justification::centredRight,
                     10.0f);
    }

    // Counts take rows only, so passes and an armed take don't add to it. Exactly one take leaves
    // the caption empty.
    const auto takes = std::count_if (shownRows.begin(), shownRows.end(), [] (const Row& r) { return r.kind == Row::take; });
    const auto caption = takes >= 2   ? juce::String ((int) takes) + utf8 (" takes · newest on top")
                       : takes == 0 ? juce::String ("One lane per take")
                                    : juce::String();
    paper::caps (g, caption, { 152, 0, 260, song::lanesHeader }, paper::muted, juce::Justification::centredLeft, 10.0f);
}

void SongView::Lanes::paintGrid (juce::Graphics& g, int top, int height)
{
    if (height <= 0)
        return;
    const auto w = getWidth();
    const auto bars = song::barsShown (w);
    g.setColour (paper::hair);
    // Multiplies before dividing so that rounding doesn't add up: 8 bars over 700 pixels put the
    // last line at 612, where steps of a rounded 87 would put it at 609.
    for (int i = 0; i < bars; ++i)
        g.fillRect (timelineLeft + i * (w - timelineLeft) / bars, top, 1, height);
}

void SongView::Lanes::paintRow (juce::Graphics& g, const Row& row)
{
    const auto& m = view.model;
    // Drawn first, so that the text and waveform lie over the grid.
    paintGrid (g, row.y, row.height);
    g.setColour (paper::hair);
    g.fillRect (0, row.y + row.height - 1, getWidth(), 1);

    if (row.kind == Row::armed)
    {
        g.setColour (paper::ink);
        g.setFont (paper::sans (13.0f, paper::Weight::semiBold));
        g.drawText (song::takeName (m.takeNumber), 32, row.y, 100, row.height, juce::Justification::centredLeft, false);
        paper::caps (g, m.countingIn ? utf8 ("Count-in") : utf8 ("Armed · starts with the beat"),
                     { 152, row.y, 300, row.height }, paper::orange, juce::Justification::centredLeft, 10.0f);
        return;
    }

    if (row.kind == Row::placeholder)
        return;

    // The armed and placeholder rows have returned by now, so the index is that of a real lane.
    const auto& lane = *m.takeLanes[(size_t) row.index];
    const auto recorded = beingRecorded (m, row.index);
    if (row.kind == Row::pass)
    {
        g.setColour (recorded ? paper::ink : paper::muted);
        g.setFont (paper::sans (12.5f, paper::Weight::regular));
        g.drawText ("Pass " + juce::String (lane.pass), 46, row.y, 54, row.height, juce::Justification::centredLeft,
                    false);
    }
    else if (row.passes == 1)
    {
        // A take with several passes gets no name here, because its Fold draws it over this row.
        g.setColour (paper::ink);
        g.setFont (paper::sans (13.0f, recorded ? paper::Weight::semiBold : paper::Weight::regular));
        g.drawText (song::takeName (lane.take), 32, row.y, 68, row.height, juce::Justification::centredLeft, false);
    }

    paintWave (g, row);

    // A negative position means there is no playhead to show. One at or left of the timeline's
    // edge is left out too, or it would cross the names and buttons.
    if (row.index == m.listenIndex && m.listenPos >= 0.0)
    {
        const auto x = view.timeline().x (m.listenPos);
        if (x > timelineLeft)
        {
            g.setColour (paper::orange);
            g.fillRect ((float) x, (float) row.y + 2.0f, 2.0f, (float) row.height - 4.0f);
        }
    }
}

void SongView::Lanes::paintWave (juce::Graphics& g, const Row& row)
{
    const auto& m = view.model;
    const auto& lane = *m.takeLanes[(size_t) row.index];
    const auto t = view.timeline();
    // gains runs parallel to takeLanes, so update() has to follow every change of the model's
    // lanes before the next paint.
    const auto gain = gains[(size_t) row.index].second;
    const auto colour = beingRecorded (m, row.index) ? paper::orange
                                                     : paper::ink.withAlpha (row.kind == Row::pass ? 0.55f : 0.72f);

    juce::Graphics::ScopedSaveState saved (g);
    // A part may begin before the first visible bar; the clip keeps its waveform off the names on
    // the left. The saved state lifts the clip again on return.
    g.reduceClipRegion (timelineLeft + 1, row.y, getWidth() - timelineLeft - 1, row.height);
    for (const auto& part : lane.parts)
    {
        // The wave is drawn once per part, each over its own stretch, so the gaps between parts
        // stay blank. In a row 40 high the bars reach 14 pixels either side of the middle.
        const auto from = t.x (part.start);
        const auto to = t.x (part.end);
        if (to > timelineLeft && from < getWidth())
            view.levels (g, lane.wave, from, to, (float) row.y + row.height / 2.0f, row.height / 2.0f - 6.0f, colour,
                         false, gain);
    }
}

void SongView::Lanes::paintTrack (juce::Graphics& g, const TrackInfo& track, int y)
{
    const auto& m = view.model;
    paintGrid (g, y, song::trackRowHeight);

    // Drops whatever is in the top byte and makes the colour opaque: 0x3366cc becomes 0xff3366cc.
    g.setColour (juce::Colour (0xff000000 | (juce::uint32) (track.colour & 0xffffff)));
    g.fillRect (16, y + 6, 3, 14);
    g.setColour (track.muted ? paper::faint : paper::ink);
    g.setFont (paper::sans (12.5f, paper::Weight::regular));
    g.drawText (track.name, 25, y, 75, song::trackRowHeight, juce::Justification::centredLeft, true);

    // Activity is optional, as a whole and per track; without it the row still shows its colour
    // and name.
    if (m.trackActivity == nullptr)
        return;
    const auto found = m.trackActivity->find (track.name);
    if (found == m.trackActivity->end() || found->second == nullptr)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (timelineLeft + 1, y, getWidth() - timelineLeft - 1, song::trackRowHeight);
    // Runs across the whole timeline at a fixed gain of 1, unlike the takes with their own parts
    // and gains. The middle at 13 lines up with the colour strip, which covers 6 to 20.
    view.levels (g, *found->second, timelineLeft, getWidth(), (float) y + 13.0f, 8.0f,
                 track.muted ? paper::hair : paper::muted, true, 1.0f);
}

// ------------------------------------------------------------------ buttons

SongView::Fold::Fold() : juce::Button ("Fold")
{
}

void SongView::Fold::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (highlighted || down)
    {
        g.setColour (paper::ink.withAlpha (down ? 0.07f : 0.035f));
        g.fillRect (getLocalBounds());
    }

    // With a sublabel the two lines are stacked around the middle: at a height of 48 the label
    // takes 7 to 31 and the sublabel 29 to 43. The triangle follows the label, not the whole
    // button.
    const auto labelTop = sublabel.isNotEmpty() ? h / 2 - 17 : 0;
    const auto labelHeight = sublabel.isNotEmpty() ? 24 : h;
    const auto cy = labelTop + labelHeight / 2.0f;

    juce::Path triangle;
    if (open)
        triangle.addTriangle (15.5f, cy - 2.5f, 24.5f, cy - 2.5f, 20.0f, cy + 3.0f);
    else
        triangle.addTriangle (17.5f, cy - 4.5f, 17.5f, cy + 4.5f, 23.0f, cy);
    g.setColour (paper::ink);
    g.fillPath (triangle);

    g.setFont (paper::sans (13.0f, emphasis ? paper::Weight::semiBold : paper::Weight::regular));
    g.drawText (label, 32, labelTop, 100, labelHeight, juce::Justification::centredLeft, false);
    if (sublabel.isNotEmpty())
        paper::caps (g, sublabel, { 32, labelTop + 22, 100, 14 }, paper::muted, juce::Justification::centredLeft, 9.5f);
    // Summary and hint are filled only for the tracks' fold, which spans the full width. Take
    // folds are 96 wide and leave both empty, so these columns don't apply to them.
    paper::caps (g, summary, { 152, 0, 220, h }, paper::muted, juce::Justification::centredLeft, 10.0f);

    g.setColour (paper::muted);
    g.setFont (paper::sans (12.0f, paper::Weight::regular));
    g.drawText (hint, 380, 0, w - 396, h, juce::Justification::centredRight, true);
}

SongView::ListenButton::ListenButton() : juce::Button ("Listen")
{
}

void SongView::ListenButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    const auto enabled = isEnabled();

    if (highlighted || down || playing)
    {
        g.setColour (playing ? paper::ink : paper::ink.withAlpha (down ? 0.12f : 0.05f));
        g.fillRect (box);
    }
    g.setColour (enabled ? paper::ink : paper::disabled.withAlpha (0.6f));
    g.drawRect (box, 1.0f);

    // Playing is tested before enabled because the box is then filled with ink, and the icon needs
    // the ground colour to show even on a disabled button.
    const auto icon = playing ? paper::ground : enabled ? paper::ink : paper::disabled;
    const auto centre = box.getCentre();
    g.setColour (icon);
    if (playing)
    {
        g.fillRect (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre));
        return;
    }
    juce::Path triangle;
    // Reaches further right than left, 4.5 against 3, because a triangle's weight lies near its
    // flat side and would look off centre otherwise.
    triangle.addTriangle (centre.x - 3.0f, centre.y - 4.5f, centre.x - 3.0f, centre.y + 4.5f, centre.x + 4.5f,
                          centre.y);
    g.fillPath (triangle);
}
} // namespace yb
