// The takes sheet: its sentences, its rows grouped by song, and what a click
// does where, judged through mouse events on the list as a person makes
// them. And its pictures, light and dark, written to
// build/<preset>/screens/takes-sheet-<state>-<palette>.png and judged.

#include "ArtistViewTestSupport.h"

#include "ui/TakesSheet.h"
#include "ui/paper/Fonts.h"

#include <cmath>

namespace
{
using namespace yb;

CloudTake cloudTake (const char* stem, const char* song, const char* songName, int number)
{
    CloudTake t;
    t.stem = stem;
    t.song = song;
    t.songName = songName;
    t.take = number;
    t.startBar = 5;
    t.seconds = 83.0;
    t.uploaded = 1765000000.0;
    return t;
}

// Two songs and a take filed before songs, listed newest first.
std::vector<CloudTake> listing()
{
    return { cloudTake ("take-4-bar5", "s1", "Night Drive", 4), cloudTake ("take-1-bar1", "", "", 1),
             cloudTake ("take-3-bar5", "s2", "Golden Hour", 3), cloudTake ("take-2-bar5", "s1", "Night Drive", 2) };
}

ArtistModel withTakes (std::vector<CloudTake> takes)
{
    auto m = test::joinModel();
    m.cloudListState = 2;
    m.cloudTakes = std::make_shared<const std::vector<CloudTake>> (std::move (takes));
    return m;
}

// The rows for listing(), in list coordinates: a 58-pixel header per song
// and 44 pixels per take.
constexpr int firstSongTakes[] = { 58 + 22, 102 + 22 };
constexpr int secondSongTake = 204 + 22;
constexpr int olderTake = 306 + 22;

class TakesSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sheet.setBounds (0, 0, 784, 514);
        sheet.onPlayCloudTake = [this] (const juce::String& stem) { calls.add ("play " + stem); };
        sheet.onDeleteCloudTake = [this] (const juce::String& stem) { calls.add ("delete " + stem); };
        sheet.onDownloadCloudTakes = [this] (const juce::StringArray& stems) { calls.add ("download " + stems.joinIntoString (" ")); };
        sheet.onClose = [this] { calls.add ("close"); };
        sheet.setModel (withTakes (listing()));
    }

    juce::Component& list() { return *findList(); }

    juce::Component* findList()
    {
        for (auto* child : sheet.getChildren())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
                return viewport->getViewedComponent();
        return nullptr;
    }

    juce::MouseEvent event (juce::Point<int> at, bool dragged = false)
    {
        const auto p = at.toFloat();
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &list(), &list(), now, p, now, 1, dragged };
    }

    // A click where a person would make it: the pointer moves there, goes
    // down and comes up without dragging.
    void clickAt (int x, int y)
    {
        list().mouseMove (event ({ x, y }));
        list().mouseDown (event ({ x, y }));
        list().mouseUp (event ({ x, y }));
    }

    juce::String taken()
    {
        const auto text = calls.joinIntoString (", ");
        calls.clear();
        return text;
    }

    static int linkLeft (const juce::String& text, int rightGap)
    {
        const auto font = paper::mono (11.0f, paper::Weight::medium).withExtraKerningFactor (0.06f);
        return 784 - (int) std::ceil (font.getStringWidthFloat (text.toUpperCase())) - rightGap;
    }

    TakesSheet sheet;
    juce::StringArray calls;
};
} // namespace

TEST (TakesSheetTexts, TheStatusLineFollowsTheListingAndTheMessage)
{
    struct Case
    {
        const char* what;
        int listState;
        juce::StringArray wanted;
        const char* message;
        const char* sentence;
        bool warning;
    };

    const Case cases[] = {
        { "loading", 0, {}, "", "Getting your takes...", false },
        { "unreachable", 1, {}, "", "Couldn't reach Yarrowby Cloud. Check your internet; it tries again soon.", true },
        { "loaded", 2, {}, "", "Play any take straight from the cloud, or download it to this computer, into its song's folder.", false },
        { "downloading one", 2, { "take-1" }, "", "Downloading 1 take to Music \xe2\x80\xba Yarrowby \xe2\x80\xba My Takes\xe2\x80\xa6", false },
        { "downloading two", 2, { "take-1", "take-2" }, "", "Downloading 2 takes to Music \xe2\x80\xba Yarrowby \xe2\x80\xba My Takes\xe2\x80\xa6", false },
        { "a message wins", 0, { "take-1" }, "Couldn't play that take.", "Couldn't play that take.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TakesSheet sheet;
        auto m = test::joinModel();
        m.cloudListState = c.listState;
        m.downloadsWanted = c.wanted;
        m.cloudMessage = c.message;
        sheet.setModel (m);
        EXPECT_EQ (sheet.statusLine().text, juce::String::fromUTF8 (c.sentence));
        EXPECT_EQ (sheet.statusLine().warning, c.warning);
    }

    EXPECT_EQ (TakesSheet::minutes (0.0), "0:00");
    EXPECT_EQ (TakesSheet::minutes (65.9), "1:05");
    EXPECT_EQ (TakesSheet::minutes (3600.0), "60:00");
    EXPECT_EQ (TakesSheet::minutes (std::nan ("")), "0:00");
    EXPECT_EQ (TakesSheet::minutes (-3.0), "0:00");
}

TEST_F (TakesSheetTest, RowsGroupTakesBySongWithOlderTakesLast)
{
    clickAt (100, firstSongTakes[0]);
    clickAt (100, firstSongTakes[1]);
    clickAt (100, secondSongTake);
    clickAt (100, olderTake);
    EXPECT_EQ (taken(), "play take-4-bar5, play take-2-bar5, play take-3-bar5, play take-1-bar1");

    // Headers and the space below the rows do nothing.
    clickAt (100, 20);
    clickAt (100, 146 + 20);
    clickAt (100, 400);
    EXPECT_EQ (taken(), "");
}

TEST_F (TakesSheetTest, DeletingAsksFirstAndOnlyDeleteDeletes)
{
    const int removeX = 784 - 56 + 12;
    const int y = firstSongTakes[0];

    clickAt (removeX, y);
    EXPECT_EQ (sheet.pendingDelete(), "take-4-bar5");
    EXPECT_EQ (taken(), "");

    // Escape cancels the question, and a second Escape closes the sheet.
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (sheet.pendingDelete(), "");
    EXPECT_EQ (taken(), "");
    EXPECT_TRUE (sheet.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (taken(), "close");
    EXPECT_FALSE (sheet.keyPressed (juce::KeyPress ('a')));

    // "Cancel", or anywhere else on the row, only clears the question.
    clickAt (removeX, y);
    clickAt (linkLeft ("Delete", 32) - 24 - 10, y);
    EXPECT_EQ (sheet.pendingDelete(), "");
    clickAt (removeX, y);
    clickAt (100, y);
    EXPECT_EQ (sheet.pendingDelete(), "");
    EXPECT_EQ (taken(), "");

    // A click on another take's row plays that take and leaves this one's
    // question open; "Delete" deletes only the take it asked about.
    clickAt (removeX, y);
    clickAt (100, secondSongTake);
    EXPECT_EQ (taken(), "play take-3-bar5");
    EXPECT_EQ (sheet.pendingDelete(), "take-4-bar5");
    clickAt (linkLeft ("Delete", 32) + 5, y);
    EXPECT_EQ (taken(), "delete take-4-bar5");
    EXPECT_EQ (sheet.pendingDelete(), "");
}

TEST_F (TakesSheetTest, DownloadingFollowsEachTakesState)
{
    auto takes = listing();
    takes[0].downloaded = true; // take-4-bar5
    auto m = withTakes (takes);
    m.downloadsWanted = { "take-2-bar5" };
    m.cloudDeleting = { "take-3-bar5" };
    sheet.setModel (m);

    const int downloadX = linkLeft ("Download", 72) + 10;
    // A downloaded or downloading take has no link: the click plays it. A
    // take being deleted takes no clicks at all.
    clickAt (downloadX, firstSongTakes[0]);
    clickAt (downloadX, firstSongTakes[1]);
    clickAt (downloadX, secondSongTake);
    clickAt (784 - 56 + 12, secondSongTake);
    clickAt (downloadX, olderTake);
    EXPECT_EQ (taken(), "play take-4-bar5, play take-2-bar5, download take-1-bar1");

    // "Download all" leaves out what is on disk, wanted or being deleted.
    ASSERT_TRUE (sheet.downloadAllButton.isEnabled());
    test::click (sheet.downloadAllButton);
    EXPECT_EQ (taken(), "download take-1-bar1");

    m.downloadsWanted.add ("take-1-bar1");
    sheet.setModel (m);
    EXPECT_FALSE (sheet.downloadAllButton.isEnabled());
}

TEST_F (TakesSheetTest, AClickActsOnTheListAsItIsWhenTheButtonComesUp)
{
    const int y = olderTake;
    list().mouseMove (event ({ 100, y }));
    list().mouseDown (event ({ 100, y }));

    // The listing shrinks between the press and the release: the row under
    // the pointer is gone, and nothing is read past the end of the list.
    sheet.setModel (withTakes ({ listing()[0] }));
    list().mouseUp (event ({ 100, y }));
    EXPECT_EQ (taken(), "");

    // A question about a take that left the listing is dropped with it.
    sheet.setModel (withTakes (listing()));
    clickAt (784 - 56 + 12, olderTake);
    ASSERT_EQ (sheet.pendingDelete(), "take-1-bar1");
    sheet.setModel (withTakes ({ listing()[0] }));
    EXPECT_EQ (sheet.pendingDelete(), "");

    // A drag is no click.
    list().mouseDown (event ({ 100, firstSongTakes[0] }));
    list().mouseUp (event ({ 100, firstSongTakes[0] }, true));
    EXPECT_EQ (taken(), "");
}

TEST (TakesSheetOnTheView, OpensFromTheAccountButtonAndClosesWhenItMayNotShow)
{
    ArtistView view;
    juce::Array<bool> shown;
    view.onTakesShown = [&shown] (bool s) { shown.add (s); };
    auto m = withTakes (listing());
    view.setModel (m);

    test::click (view.accountButton);
    EXPECT_TRUE (view.takesSheet.isVisible());
    EXPECT_EQ (view.takesSheet.getBounds(), juce::Rectangle<int> (0, ArtistView::headerHeight, view.getWidth(),
                                                                   view.getHeight() - ArtistView::headerHeight));

    test::click (view.takesSheet.closeButton);
    EXPECT_FALSE (view.takesSheet.isVisible());

    test::click (view.accountButton);
    m.inSession = true;
    view.setModel (m);
    EXPECT_FALSE (view.takesSheet.isVisible());

    m.inSession = false;
    view.setModel (m);
    test::click (view.accountButton);
    m.accountState = (int) AccountState::signedOut;
    view.setModel (m);
    EXPECT_FALSE (view.takesSheet.isVisible());

    // Signed out, the button signs in instead.
    test::click (view.accountButton);
    EXPECT_FALSE (view.takesSheet.isVisible());
    EXPECT_EQ (shown, juce::Array<bool> ({ true, false, true, false, true, false }));
}

namespace
{
juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("screens");
}

int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                         + std::abs (p.getBlue() - colour.getBlue()) < 60
                   ? 1 : 0;
        }
    return n;
}
} // namespace

TEST (TakesSheetScreens, EachStateIsDrawnInBothPalettes)
{
    struct State
    {
        const char* name;
        int listState;
        bool takes;
    };
    const State states[] = { { "loading", 0, false }, { "unreachable", 1, false }, { "empty", 2, false }, { "list", 2, true } };

    for (bool dark : { false, true })
    {
        paper::usePalette (dark);
        for (const auto& state : states)
        {
            SCOPED_TRACE (juce::String (state.name) + (dark ? " dark" : " light"));
            ArtistView view;
            view.paletteChanged();
            auto takes = listing();
            takes[0].downloaded = true;
            auto m = withTakes (state.takes ? takes : std::vector<CloudTake> {});
            m.cloudListState = state.listState;
            m.cloudPlaying = "take-2-bar5";
            m.cloudPlayPos = 12.0;
            m.cloudLoading = "take-3-bar5";
            m.cloudDeleting = { "take-1-bar1" };
            view.setModel (m);
            test::click (view.accountButton);
            ASSERT_TRUE (view.takesSheet.isVisible());

            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            const auto file = screensFolder().getChildFile (juce::String ("takes-sheet-") + state.name + (dark ? "-dark" : "-light") + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

            const int top = ArtistView::headerHeight;
            // The sheet is paper under its rule, with the title in ink.
            EXPECT_GT (pixelsNear (image, { 32, top + 44, 200, 36 }, paper::ink), 50);
            EXPECT_EQ (pixelsNear (image, { 0, top + 124, view.getWidth(), 1 }, paper::ink), view.getWidth());
            // Only the unreachable sentence is orange.
            EXPECT_EQ (pixelsNear (image, { 32, top + 88, 500, 18 }, paper::orange) > 10, state.listState == 1);
            // The playing take's icon is a filled circle.
            if (state.takes)
                EXPECT_GT (pixelsNear (image, { 33, top + 125 + 102 + 9, 24, 24 }, paper::ink), 300);
        }
    }
    paper::usePalette (false);
}
