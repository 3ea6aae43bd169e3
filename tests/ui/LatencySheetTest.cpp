// The timing check sheet inside the artist view: its steps as the artist's
// clicks and the model move it, its keys, and its pictures, light and dark,
// written to build/<preset>/screens/timing-<step>-<palette>.png and checked
// for what each step must show.

#include "ArtistViewTestSupport.h"
#include "ui/paper/ButtonStyle.h"
#include "support/Studio.h"
#include "ui/paper/PaperTestSupport.h"

namespace
{
using namespace yb;
using Step = LatencySheet::Step;

// Takes the model by value, so the caller's copy stays as it was. A failed check also sets the
// problem text; in the other cases the text the model came with is kept.
ArtistModel withTest (ArtistModel m, bool running, bool failed, int click = 0)
{
    m.testRunning = running;
    m.timingFailed = failed;
    m.testClick = click;
    if (failed)
        m.problem = "The timing check couldn't hear the clicks. Hold an earbud or earcup right against the mic, "
                    "or clap along instead.";
    return m;
}

// Plays the controller's part. The sheet's requests to start and stop are only written down in
// calls, and no answer comes until a test hands the view a new model. A click therefore shows what
// the sheet does by itself, and model() shows what the answer changes.
class LatencySheetTest : public test::ArtistViewTest
{
protected:
    void SetUp() override
    {
        view.onTimingStart = [this] (bool claps) { calls.add (claps ? "start claps" : "start clicks"); };
        view.onTimingStop = [this] { calls.add ("stop"); };
        view.setModel (test::joinModel());
    }

    // The calls so far, then forgets them.
    juce::String taken()
    {
        // Reading empties the list, so each check covers the calls since the last one, and an
        // empty text means the sheet asked for nothing.
        const auto text = calls.joinIntoString (", ");
        calls.clear();
        return text;
    }

    // What the sheet shows: its step, its headline and its buttons.
    juce::String shown() const
    {
        const auto& s = view.timingSheet;
        // isVisible() reads the sheet's own flag, so this also works in tests that never put the
        // view on the desktop, where isShowing() would be false.
        if (! s.isVisible())
            return "hidden";
        // The step appears as its number: 0 intro, 1 running, 2 done, 3 failed. The buttons follow
        // in this fixed order, whatever their places on the card, and hidden ones are left out.
        juce::StringArray parts { juce::String ((int) s.currentStep()), s.headline() };
        for (auto* button : { &s.primary, &s.secondary, &s.clapInstead })
            if (button->isVisible())
                parts.add ("[" + button->getButtonText() + "]");
        return parts.joinIntoString (" ");
    }

    // Each call starts from a fresh join model, so no flag from an earlier call lingers in the
    // view.
    void model (bool running, bool failed, int click = 0) { view.setModel (withTest (test::joinModel(), running, failed, click)); }

    juce::StringArray calls;
    // Refers into the base fixture's view, which is constructed before this member is bound.
    LatencySheet& sheet = view.timingSheet;
};
} // namespace

TEST_F (LatencySheetTest, StepsFollowTheArtistsClicksAndTheModel)
{
    EXPECT_EQ (shown(), "hidden");
    test::click (view.checkTimingButton);
    EXPECT_EQ (shown(), "0 Line up your takes [Start test] [Cancel]");

    // The sheet goes to its running step on the click itself, before any model confirms that the
    // test has begun.
    test::click (sheet.primary);
    EXPECT_EQ (taken(), "start clicks");
    EXPECT_EQ (shown(), "1 Listening... [Stop]");
    model (false, false);
    EXPECT_EQ (shown(), "1 Listening... [Stop]") << "a model from before the test started ends nothing";
    // The sheet has to see the test running before a model without it can mean the end. Running
    // and then not running, with no failure, leads to the done step.
    model (true, false, 3);
    model (false, false);
    EXPECT_EQ (shown(), "2 All set [Done] [Run again]");

    // In the done step the secondary button is Run again, which asks for a start straight away
    // instead of going back to the intro.
    test::click (sheet.secondary);
    EXPECT_EQ (taken(), "start clicks");
    model (true, false, 6);
    model (false, true);
    EXPECT_EQ (shown(), "3 Didn't catch that [Try again] [Cancel] [Clap along instead]");

    // Changing the method only returns to the intro with other words. Nothing is asked of the
    // controller until Start test is clicked.
    test::click (sheet.clapInstead);
    EXPECT_EQ (taken(), "");
    EXPECT_EQ (shown(), "0 Clap along [Start test] [Cancel]");
    test::click (sheet.primary);
    EXPECT_EQ (taken(), "start claps");
    EXPECT_EQ (shown(), "1 Clap on each click [Stop]");
    model (true, false, 1);
    model (false, true);
    EXPECT_EQ (shown(), "3 Didn't catch that [Try again] [Cancel]") << "clapping along is not offered twice";

    test::click (sheet.primary);
    EXPECT_EQ (taken(), "start claps") << "trying again keeps the method";
    model (true, false, 8);
    model (false, false);
    EXPECT_EQ (shown(), "2 All set [Done] [Run again]");
    // The primary button is Done here, so it closes the sheet and asks for nothing more.
    test::click (sheet.primary);
    EXPECT_EQ (shown(), "hidden");

    // Opened again, it starts over with the click test.
    test::click (view.sessionCheckTimingButton);
    EXPECT_EQ (shown(), "0 Line up your takes [Start test] [Cancel]");
    EXPECT_FALSE (sheet.clapsChosen());
    // The secondary button is Cancel in the intro. No test is running, so closing must not send a
    // stop.
    test::click (sheet.secondary);
    EXPECT_EQ (shown(), "hidden");
    EXPECT_EQ (taken(), "");
}

TEST_F (LatencySheetTest, AStartTheControllerRefusedShowsTheFailure)
{
    test::click (view.checkTimingButton);
    test::click (sheet.primary);
    // No model ever showed this test running. A plain idle model would be ignored at this point,
    // but a failed one ends the running step at once; otherwise the sheet would listen forever to
    // a test that never began.
    model (false, true);
    EXPECT_EQ (shown(), "3 Didn't catch that [Try again] [Cancel] [Clap along instead]");
}

TEST_F (LatencySheetTest, EscapeWaitsForTheTestStopEndsItAndReturnStartsIt)
{
    // Keyboard focus needs a component that is showing in a real window. The window system may
    // hand focus over late, which is why the grab below is repeated until it holds.
    test::putOnDesktop (view);
    // The window has the keyboard before the sheet opens, as the app's has.
    ASSERT_TRUE (test::pumpUntil ([&] {
        view.nameField.grabKeyboardFocus();
        return view.nameField.hasKeyboardFocus (false);
    }, 2000));
    // Calls the sheet's key handler directly. The result tells whether the sheet consumed the key;
    // a consumed key is not passed on to the components around it.
    const auto press = [this] (int key) { return sheet.keyPressed (juce::KeyPress (key)); };

    test::click (view.checkTimingButton);
    EXPECT_TRUE (sheet.hasKeyboardFocus (false)) << "the sheet takes the keys while it is open";
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (taken(), "start clicks");
    model (true, false, 2);

    // Both keys are consumed during a test though they do nothing, so they can't reach the view
    // behind the sheet either.
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (shown(), "1 Listening... [Stop]") << "neither key ends a running test";
    EXPECT_EQ (taken(), "");

    // The secondary button is Stop while running. It sends the stop and hides the sheet together,
    // without waiting for a model to confirm it.
    test::click (sheet.secondary);
    EXPECT_EQ (taken(), "stop");
    EXPECT_EQ (shown(), "hidden");
    EXPECT_FALSE (sheet.hasKeyboardFocus (true)) << "closing gives the keys back to the view";

    // A model that no longer shows the test does not bring the sheet back.
    model (false, false);
    EXPECT_EQ (shown(), "hidden");

    test::click (view.checkTimingButton);
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (shown(), "hidden");
    EXPECT_EQ (taken(), "");
}

TEST_F (LatencySheetTest, ClapAlongTellsTheArtistWhenTheClapsStartToCount)
{
    test::click (view.checkTimingButton);
    EXPECT_EQ (sheet.progressLine(), "Keep it against the mic for all six clicks.");

    // Puts the sheet straight into the clap-along's running step, so no start is requested and
    // only the models below change its line.
    sheet.show (LatencySheet::running, true);
    // The text changes between clicks 2 and 3, so both sides of that edge are listed, along with
    // the first click and the last of the eight.
    const std::pair<int, const char*> clicks[] {
        { 1, "Find the beat: these two don't count." },
        { 2, "Find the beat: these two don't count." },
        { 3, "Keep clapping on every click." },
        { 8, "Keep clapping on every click." },
    };
    for (const auto& [click, line] : clicks)
    {
        model (true, false, click);
        EXPECT_EQ (sheet.progressLine(), line) << click;
    }
}

TEST_F (LatencySheetTest, ButtonsSitOnTheCardsBottomRow)
{
    view.setSize (1000, 700);
    test::click (view.checkTimingButton);
    // The sheet covers the whole view and the card sits in its middle, so button places are given
    // from the centre. At 1000 by 700 the centre is (500, 350), which puts the primary button at
    // (664, 500).
    const auto centre = sheet.getLocalBounds().getCentre();
    EXPECT_EQ (sheet.getBounds(), view.getLocalBounds());
    EXPECT_EQ (sheet.primary.getBounds(), juce::Rectangle<int> (centre.x + 164, centre.y + 150, 132, 36));
    EXPECT_EQ (sheet.secondary.getBounds(), juce::Rectangle<int> (centre.x + 40, centre.y + 150, 112, 36));

    test::click (sheet.primary);
    // The right edge stays where the primary button's was: 164 + 132 and 184 + 112 both end 296
    // pixels right of the centre.
    EXPECT_EQ (sheet.secondary.getBounds(), juce::Rectangle<int> (centre.x + 184, centre.y + 150, 112, 36))
        << "alone, Stop takes the primary button's place";

    model (true, false, 6);
    model (false, true);
    EXPECT_EQ (sheet.clapInstead.getBounds(), juce::Rectangle<int> (centre.x - 288, centre.y + 150, 180, 36));
    EXPECT_EQ (paper::variantOf (sheet.primary), (int) paper::solid);
    EXPECT_EQ (paper::variantOf (sheet.clapInstead), (int) paper::link);
}

namespace
{
// Goes up from the test program's own folder to the one beside it: a program at build/x/tests/run
// writes into build/x/screens. The working directory plays no part.
juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens");
}

// One picture to take: the step and method to force, and the click count the model reports. The
// name becomes part of the file name, so two shots with the same name would overwrite each other.
struct Shot
{
    const char* name;
    Step step;
    bool claps;
    int click;
};

bool isColour (juce::Colour actual, juce::Colour expected)
{
    return test::near (actual, expected, 12);
}
} // namespace

TEST_F (LatencySheetTest, WritesEveryStepInBothPalettesAndEachShowsItsParts)
{
    const Shot shots[] {
        { "intro", LatencySheet::intro, false, 0 },
        { "intro-claps", LatencySheet::intro, true, 0 },
        { "running", LatencySheet::running, false, 4 },
        { "running-claps-beat", LatencySheet::running, true, 2 },
        { "running-claps", LatencySheet::running, true, 5 },
        { "done", LatencySheet::done, false, 0 },
        { "failed", LatencySheet::failed, false, 0 },
        { "failed-claps", LatencySheet::failed, true, 0 },
    };

    for (const auto dark : { false, true })
    {
        // The palette has to change before the view is told to refresh. The expected colours
        // further down are read from the same palette, so one set of checks serves light and dark.
        paper::usePalette (dark);
        view.paletteChanged();
        for (const auto& shot : shots)
        {
            const auto name = juce::String ("timing-") + shot.name + (dark ? "-dark" : "-light");
            SCOPED_TRACE (name);

            auto m = withTest (test::joinModel(), shot.step == LatencySheet::running, shot.step == LatencySheet::failed,
                               shot.click);
            m.latencyCaps = "12.6 MS";
            // All shots share one view, so a plain model first clears the flags of the shot
            // before. Then the sheet is opened, forced to its step, and given the model that
            // agrees with that step. A model that disagreed could move it on: an idle one would
            // end a running step.
            view.setModel (test::joinModel());
            test::click (view.checkTimingButton);
            sheet.show (shot.step, shot.claps);
            view.setModel (m);

            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            const auto file = screensFolder().getChildFile (name + ".png");
            file.getParentDirectory().createDirectory();
            // A file output stream appends to a file that already exists, so the picture of an
            // earlier run must go first. The braces below close the stream before the checks go
            // on.
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }

            // Over the view's plain margin the backdrop darkens the paper.
            const auto backdrop = paper::ground.interpolatedWith (juce::Colours::black, dark ? 0.6f : 0.4f);
            EXPECT_TRUE (test::pixelIs (image, 8, 300, backdrop, 3));

            // The card: paper inside a one-pixel ink edge.
            const auto card = view.getLocalBounds().withSizeKeepingCentre (LatencySheet::cardWidth,
                                                                           LatencySheet::cardHeight);
            EXPECT_TRUE (test::pixelIs (image, card.getX(), card.getCentreY(), paper::ink));
            EXPECT_TRUE (test::pixelIs (image, card.getRight() - 1, card.getY() + 5, paper::ink));
            EXPECT_TRUE (test::pixelIs (image, card.getRight() - 10, card.getY() + 10, paper::ground));
            EXPECT_TRUE (test::pixelIs (image, card.getX() + 300, card.getY() + 336, paper::hair)) << "the rule";

            // The picture's sound arcs are orange.
            int orangeInPicture = 0;
            for (int y = card.getY() + 116; y < card.getY() + 250; ++y)
                for (int x = card.getX() + 32; x < card.getX() + 300; ++x)
                    orangeInPicture += isColour (image.getPixelAt (x, y), paper::orange) ? 1 : 0;
            EXPECT_GT (orangeInPicture, 60);

            // The solid primary button is an ink box, and absent while running.
            const auto primaryBox = sheet.primary.getBounds().translated (sheet.getX(), sheet.getY());
            EXPECT_TRUE (test::pixelIs (image, primaryBox.getX() + 3, primaryBox.getY() + 3,
                                        shot.step == LatencySheet::running ? paper::ground : paper::ink));

            const auto column = card.getPosition() + juce::Point<int> (308, 112);
            if (shot.step == LatencySheet::running)
            {
                // A dot for each beep: filled (orange, the clap-along's first
                // two muted) up to the one playing, hollow after it.
                const int beeps = shot.claps ? 8 : 6;
                const int spacing = shot.claps ? 24 : 26;
                // The dots' height is found, not assumed: going down through the first dot's
                // middle, the first coloured pixel is its top, and six pixels lower lies inside
                // it. This needs the first dot to be filled, so a running shot must have a click
                // of at least 1.
                int dotsY = -1;
                for (int y = column.y + 16; y < column.y + 80 && dotsY < 0; ++y)
                {
                    const auto c = image.getPixelAt (column.x + 7, y);
                    if (isColour (c, paper::orange) || isColour (c, paper::muted))
                        dotsY = y + 6;
                }
                ASSERT_GT (dotsY, 0) << "no dots";
                for (int i = 0; i < beeps; ++i)
                {
                    const auto c = image.getPixelAt (column.x + 7 + spacing * i, dotsY);
                    // With claps at click 5, dots 0 and 1 are muted, 2 to 4 orange, and 5 to 7
                    // hollow, showing the paper through.
                    const auto filled = i >= shot.click ? paper::ground
                                      : shot.claps && i < 2 ? paper::muted
                                                            : paper::orange;
                    EXPECT_TRUE (isColour (c, filled)) << "dot " << i << " is " << c.toDisplayString (false);
                }
            }

            // The measured value, large, in the done step.
            if (shot.step == LatencySheet::done)
            {
                const juce::Rectangle<int> value { column.x, card.getY() + 106, 300, 48 };
                EXPECT_TRUE (isColour (test::strongestPixel (image, value, paper::ground), paper::ink));
            }

            // The tips' orange dashes in the failed step: rows of eight
            // orange pixels at the column's left edge, two high.
            int dashes = 0;
            const auto orangeRow = [&] (int y) {
                for (int x = column.x; x < column.x + 8; ++x)
                    if (! isColour (image.getPixelAt (x, y), paper::orange))
                        return false;
                return true;
            };
            // A dash counts only at its upper row, with no full orange row directly above or below
            // the pair. Rows 40 and 41 count once, at 40; at 41 the next row is missing. Taller
            // orange shapes count as none.
            for (int y = column.y + 20; y < column.y + 200; ++y)
                dashes += orangeRow (y) && orangeRow (y + 1) && ! orangeRow (y - 1) && ! orangeRow (y + 2) ? 1 : 0;
            EXPECT_EQ (dashes, shot.step == LatencySheet::failed ? 3 : 0);
        }
    }
}
