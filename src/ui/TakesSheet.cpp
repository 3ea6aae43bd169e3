/*
 * Shows the cloud takes as a scrolling list and turns clicks and Escape into callbacks, leaving
 * the work itself to whoever set them. setModel() stores the model first; a changed listing then
 * makes the inner List rebuild its rows, which hold indices into takes() and so must match the
 * stored listing. Download, deletion and playback states are read from the model while painting.
 * zones() gives the clickable parts of a row to painting, hit-testing and areaOf() alike, so what
 * is drawn and what is clicked agree. The pending deletion lives in the List, outside the model.
 */
#include "ui/TakesSheet.h"

#include "base/Config.h"
#include "ui/ArtistTexts.h"
#include "ui/Raise.h"
#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

#include <cmath>
#include <map>

namespace yb
{
namespace
{
constexpr int headerRowHeight = 58;
constexpr int takeRowHeight = 44;
constexpr int listTop = 125;
constexpr int footerHeight = 34;
// Extra pixels to the left and right of a zone that still count as a hit; zones already span the
// full row height.
constexpr int zoneSlack = 6;
// Below this list width the upload time has no room.
constexpr int uploadTimeWidth = 600;

// Rounded up so that a fraction of a pixel does not cut off the last letter.
int linkWidth (const juce::String& text)
{
    return (int) std::ceil (paper::linkTextWidth (text));
}

juce::String countOf (int n, const char* one, const char* many)
{
    return juce::String (n) + (n == 1 ? one : many);
}

// Gives takes() something with static lifetime to refer to when the model has no listing.
const std::vector<CloudTake>& noTakes()
{
    static const std::vector<CloudTake> empty;
    return empty;
}

// "12 Mar, 14:05" in local time.
juce::String uploadTime (double secondsSince1970)
{
    const juce::Time time ((juce::int64) (secondsSince1970 * 1000.0));
    return juce::String (time.getDayOfMonth()) + " " + time.getMonthName (true) + ", " + time.formatted ("%H:%M");
}

// The underline sits 7 px below the middle of the zone: for a row at y 58 and 44 high, at 58 + 22
// + 7 = 87.
void drawLink (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> zone, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (paper::linkFont());
    g.drawText (text.toUpperCase(), zone, juce::Justification::centredRight, false);
    g.fillRect (zone.getX(), zone.getY() + zone.getHeight() / 2 + 7, zone.getWidth(), 1);
}
} // namespace

// The rows of the sheet: a header per song, then its takes. Rows are rebuilt
// from every model; a click acts on the take under the pointer when the
// button comes up, by its stem, never on a row remembered from earlier.
class TakesSheet::List : public juce::Component
{
public:
    explicit List (TakesSheet& owner) : sheet (owner) {}

    struct Row
    {
        // In list coordinates. Rows follow each other without gaps, so the next row starts at y +
        // height.
        int y = 0;
        int height = 0;
        int index = -1; // into the takes; -1 for a song's header
        int count = 0;
        juce::String label;
    };

    // A clickable part of a take's row. click() and the painting code choose by the name, so a new
    // zone needs a branch in both.
    struct Zone
    {
        juce::String name;
        juce::Rectangle<int> area;
    };

    // Call after sheet.model has been replaced, as the rows are built from sheet.takes(). A
    // deletion waiting for its answer survives a new listing as long as its take is still in it.
    void update()
    {
        rows = rowsFor (sheet.takes());
        if (pendingDelete.isNotEmpty() && ! isListed (pendingDelete))
            pendingDelete.clear();
        // Keeps hover a valid index when the list shrinks: 7 becomes 4 with five rows left, and -1
        // with none.
        hover = juce::jmin (hover, (int) rows.size() - 1);
        repaint();
    }

    int contentHeight() const { return rows.empty() ? 0 : rows.back().y + rows.back().height; }

    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            const auto& row = rows[(size_t) i];
            // Rows wholly outside the clip are skipped, which keeps scrolling through a long
            // listing cheap.
            if (row.y + row.height <= clip.getY() || row.y >= clip.getBottom())
                continue;
            if (row.index < 0)
                paintHeader (g, row);
            else
                paintTake (g, row, i == hover);
        }
    }

    void mouseMove (const juce::MouseEvent& e) override { pointAt (e.getPosition()); }
    void mouseDrag (const juce::MouseEvent& e) override { pointAt (e.getPosition()); }
    // No row contains (-1, -1), so this clears the hover and restores the normal cursor.
    void mouseExit (const juce::MouseEvent&) override { pointAt ({ -1, -1 }); }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (e.mouseWasDraggedSinceMouseDown())
            return;
        const int at = rowAt (e.getPosition());
        // Headers have index -1 and must be ruled out before take() uses the index.
        if (at >= 0 && rows[(size_t) at].index >= 0)
            click (take (rows[(size_t) at]), zoneAt (rows[(size_t) at], e.getPosition()));
        // A click can swap the zones under a resting pointer, such as "remove" for "delete", so
        // the hover is worked out again. The repaint below is needed even if the hover stays the
        // same, because pendingDelete may have changed.
        pointAt (e.getPosition());
        repaint();
    }

    void cancelDelete()
    {
        pendingDelete.clear();
        repaint();
    }

    // In list coordinates.
    juce::Rectangle<int> areaOf (const juce::String& stem, const juce::String& zoneName) const
    {
        // Searched by stem at the time of the call. The zones found depend on the state of the
        // row: "delete" and "cancel" exist while its deletion is being confirmed, "remove" when it
        // is not.
        const auto* row = rowOf (stem);
        if (row == nullptr)
            return {};
        if (zoneName.isEmpty())
            return { 0, row->y, getWidth(), row->height };
        for (const auto& zone : zones (*row))
            if (zone.name == zoneName)
                return zone.area;
        return {};
    }

    // Remembers the last header passed on the way down, which works because rowsFor() puts a
    // header directly before its takes.
    juce::String headingOver (const juce::String& stem) const
    {
        juce::String heading;
        for (const auto& row : rows)
        {
            if (row.index < 0)
                heading = row.label;
            else if (take (row).stem == stem)
                return heading;
        }
        return {};
    }

    // The stem waiting for confirmation, empty when none. A stem stays right when the rows are
    // rebuilt, where an index could come to mean another take.
    juce::String pendingDelete;

private:
    static std::vector<Row> rowsFor (const std::vector<CloudTake>& takes)
    {
        // Groups in the order of their first take; takes filed before songs
        // existed come last.
        std::vector<juce::String> order;
        // Songs are grouped by their key, not by their name, so two songs with the same name keep
        // separate headers. For takes with songs A, none, B, A the rows are: header A at y 0,
        // takes 0 and 3 at 58 and 102, header B at 146, take 2 at 204, the header for older takes
        // at 248 and take 1 at 306.
        std::map<juce::String, std::vector<int>> groups;
        for (int i = 0; i < (int) takes.size(); ++i)
        {
            const auto& song = takes[(size_t) i].song;
            auto& members = groups[song];
            // A group is still empty at its first take, so a song enters the order once. The empty
            // song is held back here and added after the loop, which puts it last.
            if (members.empty() && song.isNotEmpty())
                order.push_back (song);
            members.push_back (i);
        }
        order.push_back ({});

        std::vector<Row> made;
        int y = 0;
        for (const auto& song : order)
        {
            const auto& members = groups[song];
            // Skips the empty song when no take lacks one; with no takes at all the result is no
            // rows.
            if (members.empty())
                continue;

            const auto& first = takes[(size_t) members.front()];
            // The first take in the group names it. Without a name there, the group gets the same
            // label as takes without a song.
            const auto label = song.isEmpty() || first.songName.isEmpty() ? juce::String ("Older takes") : first.songName;
            made.push_back ({ y, headerRowHeight, -1, (int) members.size(), label });
            y += headerRowHeight;
            for (int index : members)
            {
                made.push_back ({ y, takeRowHeight, index, 0, {} });
                y += takeRowHeight;
            }
        }
        return made;
    }

    // Needs a take's row, not a header, and rows built from the current listing. The reference
    // lasts no longer than that listing.
    const CloudTake& take (const Row& row) const { return sheet.takes()[(size_t) row.index]; }

    // The pointer goes into rows and is invalid after the next update().
    const Row* rowOf (const juce::String& stem) const
    {
        for (const auto& row : rows)
            if (row.index >= 0 && take (row).stem == stem)
                return &row;
        return nullptr;
    }

    bool isListed (const juce::String& stem) const
    {
        for (const auto& t : sheet.takes())
            if (t.stem == stem)
                return true;
        return false;
    }

    bool deleting (const CloudTake& t) const { return sheet.model.cloudDeleting.contains (t.stem); }
    bool wanted (const CloudTake& t) const { return sheet.model.downloadsWanted.contains (t.stem); }

    // For take rows alone. The result depends on the state: nothing while the take is being
    // deleted, the two answers while it waits for confirmation, otherwise the remove mark and
    // perhaps the download link.
    std::vector<Zone> zones (const Row& row) const
    {
        const auto& t = take (row);
        if (deleting (t))
            return {};

        const int w = getWidth();
        const auto area = [&row] (int x, int width) { return juce::Rectangle<int> (x, row.y, width, row.height); };
        if (t.stem == pendingDelete)
        {
            const int deleteX = w - linkWidth ("Delete") - 32;
            const int cancelX = deleteX - linkWidth ("Cancel") - 24;
            // The order matters: paintConfirmation() takes the second zone as "cancel". With a
            // width of 700 and links 50 and 52 wide, "delete" starts at 700 - 50 - 32 = 618 and
            // "cancel" at 618 - 52 - 24 = 542.
            return { { "delete", area (deleteX, linkWidth ("Delete")) }, { "cancel", area (cancelX, linkWidth ("Cancel")) } };
        }

        std::vector<Zone> made { { "remove", area (w - 56, 24) } };
        // The link ends at w - 72, 16 px before the remove zone at w - 56. That is more than the
        // slack of both zones together (6 + 6), so their hit areas do not overlap.
        if (! t.downloaded && ! wanted (t))
            made.push_back ({ "download", area (w - linkWidth ("Download") - 72, linkWidth ("Download")) });
        return made;
    }

    // An empty name means the pointer is on the row but beside its zones, which click() takes as a
    // wish to play.
    juce::String zoneAt (const Row& row, juce::Point<int> p) const
    {
        for (const auto& zone : zones (row))
            if (zone.area.expanded (zoneSlack, 0).contains (p))
                return zone.name;
        return {};
    }

    int rowAt (juce::Point<int> p) const
    {
        for (int i = 0; i < (int) rows.size(); ++i)
            if (p.y >= rows[(size_t) i].y && p.y < rows[(size_t) i].y + rows[(size_t) i].height && p.x >= 0 && p.x < getWidth())
                return i;
        return -1;
    }

    // Headers count as no row here, so they get neither a highlight nor the hand cursor. Mouse
    // moves come in quick succession, so the list is repainted just when the row or zone changes.
    void pointAt (juce::Point<int> p)
    {
        int over = rowAt (p);
        if (over >= 0 && rows[(size_t) over].index < 0)
            over = -1;
        const auto zone = over >= 0 ? zoneAt (rows[(size_t) over], p) : juce::String();
        setMouseCursor (over >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        if (over != hover || zone != hoverZone)
        {
            hover = over;
            hoverZone = zone;
            repaint();
        }
    }

    void click (const CloudTake& t, const juce::String& zone)
    {
        if (deleting (t))
            return;
        // A copy, because a callback may bring in a new model and with it replace the listing that
        // t belongs to.
        const auto stem = t.stem;
        if (stem == pendingDelete)
        {
            // While a take waits for confirmation, a click on its row answers the question:
            // "delete" confirms, and a click elsewhere on the row cancels without playing. It is
            // cleared before the callback, so the question is gone by the time the owner reacts.
            pendingDelete.clear();
            if (zone == "delete")
                raise (sheet.onDeleteCloudTake, stem);
            return;
        }
        if (zone == "download")
            raise (sheet.onDownloadCloudTakes, juce::StringArray (stem));
        else if (zone == "remove")
            pendingDelete = stem;
        else
            raise (sheet.onPlayCloudTake, stem);
    }

    void paintHeader (juce::Graphics& g, const Row& row) const
    {
        const int bottom = row.y + row.height;
        const auto count = countOf (row.count, " take", " takes");
        const auto countFont = paper::mono (10.5f, paper::Weight::medium).withExtraKerningFactor (0.1f);
        const int c = (int) std::ceil (countFont.getStringWidthFloat (count.toUpperCase()));
        const auto labelFont = paper::sans (16.0f, paper::Weight::semiBold);
        // The label gives way so that the count still fits. At the limit w = width - c - 80, the
        // count starts at w + 46 and ends at w + 46 + c + 2 = width - 32, the right margin. In a
        // very narrow list w can fall below zero, hence the jmax when drawing.
        const int w = juce::jmin ((int) std::ceil (labelFont.getStringWidthFloat (row.label)) + 2, getWidth() - c - 80);

        g.setColour (paper::ink);
        g.setFont (labelFont);
        g.drawText (row.label, 32, bottom - 34, juce::jmax (0, w), 22, juce::Justification::centredLeft, true);
        paper::caps (g, count, { w + 46, bottom - 34, c + 2, 22 }, paper::muted, juce::Justification::centredLeft, 10.5f);
        g.setColour (paper::ink);
        g.fillRect (32, bottom - 1, getWidth() - 64, 1);
    }

    void paintTake (juce::Graphics& g, const Row& row, bool hovered) const
    {
        const auto& t = take (row);
        const int w = getWidth();
        const bool playing = t.stem == sheet.model.cloudPlaying;
        const bool loading = t.stem == sheet.model.cloudLoading;
        const bool confirming = t.stem == pendingDelete;

        if (hovered)
        {
            g.setColour (paper::ink.withAlpha (0.04f));
            // One pixel short of the row, to leave the dividing line at its bottom uncovered.
            g.fillRect (24, row.y, w - 48, row.height - 1);
        }

        paintIcon (g, row, playing, loading);

        g.setColour (paper::ink);
        g.setFont (paper::sans (13.0f, paper::Weight::medium));
        g.drawText ("Take " + juce::String (t.take).paddedLeft ('0', 2), 72, row.y, 80, row.height, juce::Justification::centredLeft, true);

        // The confirmation question starts at the same x, so the detail makes room for it.
        if (! confirming)
        {
            g.setColour (playing || loading ? paper::ink : paper::muted);
            g.setFont (paper::mono (11.5f, paper::Weight::medium));
            g.drawText (detailOf (t, playing, loading), 156, row.y, 150, row.height, juce::Justification::centredLeft, true);
        }

        if (w >= uploadTimeWidth)
        {
            g.setColour (paper::faint);
            g.setFont (paper::mono (11.0f, paper::Weight::medium));
            g.drawText (uploadTime (t.uploaded), 310, row.y, w - 512, row.height, juce::Justification::centredLeft, true);
        }

        if (confirming)
            paintConfirmation (g, row, t);
        else
            paintActions (g, row, t);

        g.setColour (paper::hair);
        g.fillRect (32, row.y + row.height - 1, w - 64, 1);
    }

    static void paintIcon (juce::Graphics& g, const Row& row, bool playing, bool loading)
    {
        const auto cy = (float) (row.y + row.height / 2 - 13);
        g.setColour (loading ? paper::faint : paper::ink);
        if (playing)
        {
            g.fillEllipse (32.0f, cy, 26.0f, 26.0f);
            g.setColour (paper::ground);
            g.fillRect (41.0f, cy + 9.0f, 8.0f, 8.0f);
            return;
        }
        // The half-pixel offset puts the 1 px outline on whole pixels. Its outer edge runs from 32
        // to 58, the same as the filled disc, so the icon does not change size when playback
        // starts.
        g.drawEllipse (32.5f, cy + 0.5f, 25.0f, 25.0f, 1.0f);
        juce::Path triangle;
        triangle.addTriangle (42.5f, cy + 8.0f, 42.5f, cy + 18.0f, 51.0f, cy + 13.0f);
        g.fillPath (triangle);
    }

    // Loading is tested first, as there is no position worth showing yet. An idle take at bar 17
    // lasting 65 seconds reads "Bar 17 · 1:05".
    juce::String detailOf (const CloudTake& t, bool playing, bool loading) const
    {
        if (loading)
            return "Loading...";
        if (playing)
            return minutes (sheet.model.cloudPlayPos) + " / " + minutes (t.seconds);
        return "Bar " + juce::String (t.startBar) + utf8 (" · ") + minutes (t.seconds);
    }

    void paintActions (juce::Graphics& g, const Row& row, const CloudTake& t) const
    {
        const int w = getWidth();
        const int right = w - 192;
        const auto label = [&] (const char* text, int width, juce::Colour colour)
        { paper::caps (g, text, { right - width, row.y, width, row.height }, colour, juce::Justification::centredRight, 10.5f); };

        // A take being deleted shows just this label; its zones are empty, so there is nothing to
        // click either.
        if (deleting (t))
        {
            label ("Deleting...", 160, paper::muted);
            return;
        }
        // These labels and the download link exclude each other, since zones() offers "download"
        // when the take is neither downloaded nor wanted.
        if (t.downloaded)
            label ("Downloaded", 120, paper::faint);
        else if (wanted (t))
            label ("Downloading...", 120, paper::muted);

        for (const auto& zone : zones (row))
        {
            if (zone.name == "download")
                drawLink (g, "Download", zone.area, paper::ink);
            else if (zone.name == "remove")
                paintRemoveMark (g, zone.area);
        }
    }

    void paintRemoveMark (juce::Graphics& g, juce::Rectangle<int> zone) const
    {
        // The zone does not say which row it belongs to, but it shares the row's y, and no two
        // rows have the same y.
        const bool over = hover >= 0 && hoverZone == "remove" && rows[(size_t) hover].y == zone.getY();
        // Trimming 6 px on the left moves the cross 3 px right of the zone's middle, to w - 41.
        const auto centre = zone.withTrimmedLeft (6).toFloat().getCentre();
        g.setColour (over ? paper::ink : paper::faint);
        g.drawLine (centre.x - 4.5f, centre.y - 4.5f, centre.x + 4.5f, centre.y + 4.5f, 1.4f);
        g.drawLine (centre.x - 4.5f, centre.y + 4.5f, centre.x + 4.5f, centre.y - 4.5f, 1.4f);
    }

    void paintConfirmation (juce::Graphics& g, const Row& row, const CloudTake& t) const
    {
        const auto all = zones (row);
        const auto question = juce::String ("Delete from Yarrowby Cloud?") + (t.downloaded ? " The copy on this computer stays." : "");
        // A take can be both pending and already being deleted; zones() is then empty, so the
        // links are left out and the question may use the full width. Otherwise it stops 24 px
        // before "Cancel": with cancelX 542 it runs from 156 to 518.
        const int cancelX = all.size() == 2 ? all[1].area.getX() : getWidth();

        g.setColour (paper::ink);
        g.setFont (paper::sans (12.5f, paper::Weight::regular));
        g.drawFittedText (question, 156, row.y, juce::jmax (0, cancelX - 180), row.height, juce::Justification::centredLeft, 1, 0.9f);
        for (const auto& zone : all)
            drawLink (g, zone.name == "delete" ? "Delete" : "Cancel", zone.area, zone.name == "delete" ? paper::orange : paper::ink);
    }

    TakesSheet& sheet;
    std::vector<Row> rows;
    // Index into rows, or -1 when the pointer is on no take.
    int hover = -1;
    juce::String hoverZone;
};

TakesSheet::TakesSheet() : list (std::make_unique<List> (*this))
{
    // Without the focus, keyPressed() would not receive Escape.
    setWantsKeyboardFocus (true);

    paper::setVariant (downloadAllButton, paper::solid);
    paper::setVariant (closeButton, paper::outline);
    paper::setVariant (manageLink, paper::link);
    manageLink.setButtonText ("Manage on " + juce::URL (apiUrl).getDomain() + utf8 (" →"));

    downloadAllButton.onClick = [this]
    {
        // The stems are collected at the moment of the click, and an empty set raises nothing.
        if (const auto stems = stemsToDownload(); ! stems.isEmpty())
            raise (onDownloadCloudTakes, stems);
    };
    closeButton.onClick = [this] { raise (onClose); };
    manageLink.onClick = [this] { raise (onOpenCloudPage); };

    for (auto* button : { &downloadAllButton, &closeButton, &manageLink })
        addAndMakeVisible (*button);

    // The false leaves ownership with the unique_ptr. The scroll member is declared after list and
    // so is destroyed first, while the component it shows still exists.
    scroll.setViewedComponent (list.get(), false);
    // The scroll thumb is drawn by the sheet in paintOverChildren(), so the sheet must be
    // repainted as the list moves.
    scroll.onVisibleAreaChanged = [this] { repaint(); };
    addAndMakeVisible (scroll);
    setVisible (false);
}

// Defined here because destroying the unique_ptr needs the complete List, which the header just
// declares.
TakesSheet::~TakesSheet() = default;

// The reference should not be kept across setModel(), which may replace the listing.
const std::vector<CloudTake>& TakesSheet::takes() const
{
    return model.cloudTakes != nullptr ? *model.cloudTakes : noTakes();
}

juce::String TakesSheet::pendingDelete() const
{
    return list->pendingDelete;
}

juce::Rectangle<int> TakesSheet::areaOf (const juce::String& stem, const juce::String& zone) const
{
    const auto area = list->areaOf (stem, zone);
    // Converting to the sheet's coordinates takes in the scroll position. An empty area is passed
    // on as it is, since it stands for "not found".
    return area.isEmpty() ? area : getLocalArea (list.get(), area);
}

juce::String TakesSheet::headingOver (const juce::String& stem) const
{
    return list->headingOver (stem);
}

juce::StringArray TakesSheet::stemsToDownload() const
{
    juce::StringArray stems;
    for (const auto& t : takes())
        if (! t.downloaded && ! model.downloadsWanted.contains (t.stem) && ! model.cloudDeleting.contains (t.stem))
            stems.add (t.stem);
    return stems;
}

// What the sheet shows of a model besides the takes themselves.
static bool sameShown (const ArtistModel& a, const ArtistModel& b)
{
    // A model field that the sheet starts to draw must be compared here too, or a change in it
    // alone would not appear.
    return a.cloudListState == b.cloudListState && a.cloudPlaying == b.cloudPlaying && a.cloudLoading == b.cloudLoading
        && a.cloudPlayPos == b.cloudPlayPos && a.downloadsWanted == b.downloadsWanted
        && a.cloudDeleting == b.cloudDeleting && a.cloudMessage == b.cloudMessage
        && a.cloudUsedBytes == b.cloudUsedBytes && a.cloudQuotaBytes == b.cloudQuotaBytes;
}

void TakesSheet::setModel (const ArtistModel& newModel)
{
    // The rows are rebuilt only for a new listing, and nothing is repainted
    // for the model already shown: the controller hands one over on every
    // tick, and a long listing would cost that much each time.
    const bool newList = newModel.cloudTakes != model.cloudTakes;
    // Listings are compared by pointer, not by content, so changed takes must arrive as a new
    // listing; edits inside the old one would go unnoticed.
    if (! newList && sameShown (newModel, model))
        return;

    // Must come before list->update(), which reads the takes through this model.
    model = newModel;
    if (newList)
        list->update();
    else
        list->repaint();
    downloadAllButton.setEnabled (! stemsToDownload().isEmpty());
    // The height of the list depends on its rows, so the layout is done again even though the
    // sheet kept its size.
    resized();
    repaint();
}

void TakesSheet::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    closeButton.setBounds (w - 108, 40, 76, 34);
    downloadAllButton.setBounds (closeButton.getX() - 134, 40, 124, 34);
    // 159 is listTop plus footerHeight (125 + 34).
    scroll.setBounds (0, listTop, w, juce::jmax (0, h - 159));
    // Leaves 24 px of room below the last row, and fills the view when the rows are few: 146 px of
    // rows in a view 400 high give 400, not 170.
    list->setSize (w, juce::jmax (list->contentHeight() + 24, scroll.getHeight()));

    const int linkW = linkWidth (manageLink.getButtonText());
    manageLink.setBounds (w - linkW - 20, h - 26, linkW + 4, 18);
}

juce::String TakesSheet::minutes (double seconds)
{
    // Fractions are dropped, and negative, infinite or NaN input gives "0:00". There is no hours
    // part: 125.9 becomes "2:05" and 3725 becomes "62:05".
    const auto whole = std::isfinite (seconds) ? (juce::int64) juce::jmax (0.0, seconds) : 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

// The order is the priority: a message from the controller hides the rest, then come the listing
// states 0 and 1, then running downloads, and last the general hint.
TakesSheet::Status TakesSheet::statusLine() const
{
    if (model.cloudMessage.isNotEmpty())
        return { model.cloudMessage, true };
    if (model.cloudListState == 0)
        return { "Getting your takes...", false };
    if (model.cloudListState == 1)
        return { "Couldn't reach Yarrowby Cloud. Check your internet; it tries again soon.", true };
    if (const int n = model.downloadsWanted.size(); n > 0)
        return { "Downloading " + countOf (n, " take", " takes") + utf8 (" to Music › Yarrowby › My Takes…"), false };
    return { "Play any take straight from the cloud, or download it to this computer, into its song's folder.", false };
}

void TakesSheet::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int n = (int) takes().size();
    const bool loaded = model.cloudListState == 2;

    g.fillAll (paper::ground);

    auto heading = juce::String ("Yarrowby Cloud");
    if (loaded && n > 0)
    {
        heading += utf8 (" · ") + countOf (n, " take", " takes");
        // Without a known quota the usage is left out altogether.
        if (model.cloudQuotaBytes >= 1)
        {
            const auto gigabytes = [] (juce::int64 bytes)
            {
                // Decimal gigabytes, with one decimal below ten: 2,340,000,000 bytes read "2.3"
                // and 50,000,000,000 read "50".
                const double gb = (double) bytes / 1.0e9;
                return juce::String (gb, gb < 10.0 ? 1 : 0);
            };
            heading += utf8 (" · ") + gigabytes (model.cloudUsedBytes) + " of " + gigabytes (model.cloudQuotaBytes) + " GB used";
        }
    }
    paper::caps (g, heading, { 32, 24, w - 300, 16 }, paper::muted, juce::Justification::centredLeft, 10.5f);

    g.setColour (paper::ink);
    g.setFont (paper::script (34.0f));
    g.drawText ("Your takes", 32, 44, 360, 36, juce::Justification::centredLeft, false);

    const auto status = statusLine();
    g.setColour (status.warning ? paper::orange : paper::muted);
    g.setFont (paper::sans (12.0f, paper::Weight::regular));
    g.drawFittedText (status.text, 32, 88, w - 64, 18, juce::Justification::centredLeft, 1);

    g.setColour (paper::ink);
    g.fillRect (0, listTop - 1, w, 1);
    g.fillRect (0, h - footerHeight, w, 1);

    // Waits for state 2, so that a listing still on its way is not announced as empty. The branch
    // for n > 0 has no such condition: takes already held keep their footer in other states.
    if (loaded && n == 0)
    {
        g.setFont (paper::sans (15.0f, paper::Weight::semiBold));
        g.drawText ("No takes in the cloud yet", 32, 100 + (h - 158) / 2, w - 64, 22, juce::Justification::centred, false);
        g.setColour (paper::muted);
        g.setFont (paper::sans (12.5f, paper::Weight::regular));
        g.drawText ("Your takes are backed up here after each session.", 32, 124 + (h - 158) / 2, w - 64, 20,
                    juce::Justification::centred, false);
    }
    else if (n > 0)
    {
        int downloaded = 0;
        for (const auto& t : takes())
            downloaded += t.downloaded ? 1 : 0;
        paper::caps (g, juce::String (downloaded) + " of " + juce::String (n) + utf8 (" downloaded · Music › Yarrowby › My Takes"),
                     { 16, h - footerHeight, w - manageLink.getWidth() - 48, footerHeight }, paper::muted,
                     juce::Justification::centredLeft, 10.5f);
    }
}

void TakesSheet::paintOverChildren (juce::Graphics& g)
{
    const int listHeight = list->getHeight();
    const int visible = scroll.getHeight();
    // No thumb when the list fits the view, with one pixel of tolerance.
    if (listHeight <= visible + 1 || listHeight <= 0)
        return;
    // The thumb has the same share of the view as the view has of the list, less 3 px at both
    // ends. With 400 of 1000 px visible it is 160 - 6 = 154 long; scrolled to the end at 600 it
    // starts 243 px below the view's top and ends at 397.
    const float top = (float) (scroll.getY() + 3) + (float) scroll.getViewPositionY() * (float) visible / (float) listHeight;
    const float length = (float) visible * (float) visible / (float) listHeight - 6.0f;
    g.setColour (paper::ink.withAlpha (0.22f));
    g.fillRoundedRectangle ((float) getWidth() - 6.0f, top, 3.0f, juce::jmax (0.0f, length), 1.5f);
}

bool TakesSheet::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    // Escape goes back one step at a time: first it drops an open question, and the next press
    // closes the sheet through the same path as its button. Other keys return false and pass on to
    // the parent.
    if (list->pendingDelete.isNotEmpty())
        list->cancelDelete();
    else
        closeButton.triggerClick();
    return true;
}
} // namespace yb
