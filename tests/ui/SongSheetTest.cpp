// The song sheet on the artist view: which card the model's song question
// shows, the name field's suggestion, and the answers, which leave through
// the message loop, one per question. And the song name button's menu.

#include "ArtistViewTestSupport.h"
#include "support/Studio.h"

#include "ui/SongSheet.h"

namespace
{
using namespace yb;

// Both song texts are "Night Drive", so the offer and the suggested name can be told apart only by
// the card that shows. In these tests question 1 brings the offer, 2 the naming card, and 0 or an
// unknown number no card. The session flag is separate because outside a session even 1 and 2 show
// nothing.
ArtistModel asking (bool inSession, int question)
{
    auto m = test::recordingModel();
    m.recording = false;
    m.inSession = inSession;
    m.songQuestion = question;
    m.offeredSong = "Night Drive";
    m.songTitle = "Night Drive";
    return m;
}

// Runs the message loop for 20 ms. Answers are posted rather than called directly, so a test sees
// them in calls only after this.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// Hands the key straight to the component, so no keyboard focus or desktop window is needed. The
// result is dropped; a test that cares whether the key was used calls keyPressed itself.
void press (juce::Component& target, int keyCode)
{
    target.keyPressed (juce::KeyPress (keyCode));
}

class SongSheetTest : public test::ArtistViewTest
{
protected:
    void SetUp() override
    {
        // Each callback becomes a word in calls, so one string shows which answers came, in what
        // order and how often. The quotes round a name keep an empty one visible: skipping gives
        // name ''.
        view.onAddToSong = [this] (bool yes) { calls.add (yes ? "add" : "decline"); };
        view.onNameSong = [this] (const juce::String& name) { calls.add ("name '" + name + "'"); };
    }

    SongSheet& sheet() { return view.songSheet; }

    // Reading also empties the list, so the next check sees just what came after this one. Two
    // answers come back joined, as in "add, add", and therefore fail a comparison with a single
    // one.
    juce::String taken()
    {
        const auto text = calls.joinIntoString (", ");
        calls.clear();
        return text;
    }

    juce::StringArray calls;
};

TEST_F (SongSheetTest, theQuestionInASessionPicksTheCard)
{
    struct Step
    {
        bool inSession;
        int question;
        int mode;
        const char* primary; // nullptr: not looked at while hidden
        const char* secondary;
    };
    // The steps run in order on one view, so each also tests the change from the card before it.
    // Naming is entered twice, once straight from the offer and once from no card.
    const Step steps[] {
        { false, 1, SongSheet::hidden, nullptr, nullptr }, // asked outside a session
        { true, 1, SongSheet::offering, "Yes, add to it", "New song" },
        { true, 2, SongSheet::naming, "Save song", "Skip" },
        { true, 0, SongSheet::hidden, nullptr, nullptr },
        { true, 2, SongSheet::naming, "Save song", "Skip" },
        { false, 2, SongSheet::hidden, nullptr, nullptr }, // left the session
        { true, 1, SongSheet::offering, "Yes, add to it", "New song" },
        { true, 5, SongSheet::hidden, nullptr, nullptr }, // no such question
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE ("step " + std::to_string (i));
        view.setModel (asking (step.inSession, step.question));

        EXPECT_EQ (sheet().currentMode(), step.mode);
        EXPECT_EQ (sheet().isVisible(), step.mode != SongSheet::hidden);
        EXPECT_EQ (sheet().songNameField.isVisible(), step.mode == SongSheet::naming);
        if (step.primary != nullptr)
        {
            EXPECT_EQ (sheet().primaryButton.getButtonText(), step.primary);
            EXPECT_EQ (sheet().secondaryButton.getButtonText(), step.secondary);
            // Over the whole view and everything on it.
            EXPECT_EQ (sheet().getBounds(), view.getLocalBounds());
            // Later children are drawn in front of earlier ones, so the loop starts one past the
            // sheet and looks at just those that could cover it.
            for (int c = view.getIndexOfChildComponent (&sheet()) + 1; c < view.getNumChildComponents(); ++c)
                EXPECT_TRUE (view.getChildComponent (c)->isAlwaysOnTop()) << "only the tooltips lie over the sheet";
        }
    }
}

TEST_F (SongSheetTest, theFieldIsRefilledOnEachEntryToNamingAndKeptAsTypedOtherwise)
{
    auto m = asking (true, 2);
    view.setModel (m);
    auto& field = sheet().songNameField;
    EXPECT_EQ (field.getText(), "Night Drive");

    // Text goes in at the caret and replaces any selection, so the caret moves to the end first.
    // The suggestion then stays and the field reads "Night Drive (demo)".
    field.moveCaretToEnd();
    field.insertTextAtCaret (" (demo)");
    m.songTitle = "Something Else";
    // The suggestion changes while the question stays 2. Refilling on a changed title, or on every
    // model, would wipe out the typed text here.
    view.setModel (m);
    view.setModel (m);
    EXPECT_EQ (field.getText(), "Night Drive (demo)") << "the same question keeps what was typed";

    // Back to naming from another card, from no card, from outside the session.
    const std::pair<int, bool> ways[] { { 1, true }, { 0, true }, { 2, false } };
    // Each round leaves the naming card and returns to it. The last way keeps question 2 and only
    // leaves the session, so a sheet that compared question numbers alone would miss the new entry
    // and keep "typed".
    for (const auto& [question, inSession] : ways)
    {
        SCOPED_TRACE (question);
        field.setText ("typed");
        view.setModel (asking (inSession, question));
        // The title differs in each round ("Fresh 1", "Fresh 0", "Fresh 2"), so a suggestion left
        // over from an earlier round can't pass for a new one.
        m.songTitle = "Fresh " + juce::String (question);
        view.setModel (m);
        EXPECT_EQ (field.getText(), m.songTitle);
    }

    m.songTitle = {};
    // Naming has to be left once more, since an empty title is taken up only on a new entry;
    // without this step the field would still hold "Fresh 2".
    view.setModel (asking (true, 0));
    view.setModel (m);
    EXPECT_EQ (field.getText(), "") << "no suggestion leaves the placeholder";
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "Untitled");
}

TEST_F (SongSheetTest, returnEscapeAndClicksPostTheirAnswers)
{
    using Act = void (*) (SongSheet&);
    struct Case
    {
        const char* what;
        int question;
        const char* typed; // nullptr: the suggestion stays
        // A plain function pointer, so the lambdas capture nothing and reach the sheet through
        // their argument alone.
        Act act;
        const char* answer;
    };
    const Case cases[] {
        { "Yes", 1, nullptr, [] (SongSheet& s) { s.primaryButton.triggerClick(); }, "add" },
        { "New song", 1, nullptr, [] (SongSheet& s) { s.secondaryButton.triggerClick(); }, "decline" },
        { "Return on the card", 1, nullptr, [] (SongSheet& s) { press (s, juce::KeyPress::returnKey); }, "add" },
        { "Escape on the card", 1, nullptr, [] (SongSheet& s) { press (s, juce::KeyPress::escapeKey); }, "decline" },
        { "Save song", 2, "Late Train", [] (SongSheet& s) { s.primaryButton.triggerClick(); }, "name 'Late Train'" },
        { "Skip", 2, "Late Train", [] (SongSheet& s) { s.secondaryButton.triggerClick(); }, "name ''" },
        { "Return in the field", 2, nullptr,
          [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::returnKey); }, "name 'Night Drive'" },
        { "Escape in the field", 2, nullptr,
          [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::escapeKey); }, "name ''" },
        { "Return on the card", 2, "B-side", [] (SongSheet& s) { press (s, juce::KeyPress::returnKey); },
          "name 'B-side'" },
        // The text goes as it is: the controller trims it and names an
        // empty one "Untitled".
        { "Return, field emptied", 2, "",
          [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::returnKey); }, "name ''" },
        { "Return, spaces kept", 2, "  Demo ",
          [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::returnKey); }, "name '  Demo '" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Going through no question makes every case a fresh one: the field is refilled and the
        // sheet takes an answer again. Several cases in a row ask the same question, and without
        // this the sheet would still count as answered from the case before.
        view.setModel (asking (true, 0));
        view.setModel (asking (true, c.question));
        // An empty string is not the same as nullptr here: "" clears the field, while nullptr
        // leaves "Night Drive" in it.
        if (c.typed != nullptr)
            sheet().songNameField.setText (c.typed);

        c.act (sheet());
        EXPECT_EQ (taken(), "") << "nothing is answered inside the key or click";
        pump();
        EXPECT_EQ (taken(), c.answer);
    }

    // Other keys are the field's or the view's.
    view.setModel (asking (true, 1));
    // A false result lets the key travel on to whoever else may want it, and true says the card
    // has used it up.
    EXPECT_FALSE (sheet().keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (sheet().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST_F (SongSheetTest, aQueuedAnswerSurvivesANewModelAndDiesWithTheSheet)
{
    // The controller's next model may hide the card before the answer runs.
    view.setModel (asking (true, 2));
    sheet().songNameField.setText ("Late Train");
    // Called directly because triggerClick would itself wait for the message loop, and the click
    // would then run after the model below had hidden the card. This way the answer is already
    // queued, with its name, when the card goes.
    sheet().primaryButton.onClick(); // what a click on the button runs
    view.setModel (asking (false, 0));
    pump();
    EXPECT_EQ (taken(), "name 'Late Train'");

    // A sheet gone before the loop comes round takes its answers with it.
    const std::function<void (SongSheet&)> answers[] {
        [] (SongSheet& s) { s.primaryButton.onClick(); },
        [] (SongSheet& s) { s.secondaryButton.onClick(); },
        [] (SongSheet& s) { press (s, juce::KeyPress::returnKey); },
        [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::escapeKey); },
    };
    for (const auto question : { 1, 2 })
        for (const auto& give : answers)
        {
            // A sheet of its own, outside the view, can be destroyed while its answer is still
            // queued. The callbacks write to the fixture's list, which outlives it, so a late
            // answer would be recorded.
            auto gone = std::make_unique<SongSheet>();
            gone->onAddToSong = [this] (bool) { calls.add ("answered"); };
            gone->onNameSong = [this] (const juce::String&) { calls.add ("answered"); };
            gone->setModel (asking (true, question));
            give (*gone);
            // The sheet must go before the pump; the other way round the answer would be delivered
            // normally and the test would prove nothing.
            gone.reset();
            pump();
        }
    // One check covers all eight rounds, two questions by four inputs, because nothing empties the
    // list in between.
    EXPECT_EQ (taken(), "");
}

TEST_F (SongSheetTest, oneAnswerPerQuestion)
{
    using Act = void (*) (SongSheet&);
    const Act yes = [] (SongSheet& s) { s.primaryButton.triggerClick(); };
    const Act no = [] (SongSheet& s) { s.secondaryButton.triggerClick(); };
    const Act returnKey = [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::returnKey); };
    const Act escapeKey = [] (SongSheet& s) { press (s.songNameField, juce::KeyPress::escapeKey); };
    const Act returnOnCard = [] (SongSheet& s) { press (s, juce::KeyPress::returnKey); };

    struct Case
    {
        const char* what;
        int question;
        Act first, second;
        const char* answer;
    };
    // The expected answer is the first input's alone. If the second got through as well, the
    // joined string would hold two answers and not match.
    const Case cases[] {
        // Escape after Return would rename the new song "Untitled".
        { "Return then Escape", 2, returnKey, escapeKey, "name 'Late Train'" },
        { "Escape then Return", 2, escapeKey, returnKey, "name ''" },
        { "Save song twice", 2, yes, yes, "name 'Late Train'" },
        // Return after "New song" would add to the song just declined.
        { "New song then Return", 1, no, returnOnCard, "decline" },
        { "Yes then New song", 1, yes, no, "add" },
        { "Yes twice", 1, yes, yes, "add" },
    };

    for (const auto& c : cases)
        // The second input comes before the first answer has run, or after
        // it but before the controller's next question has arrived.
        for (const auto answeredInBetween : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (answeredInBetween ? ", answered in between" : ""));
            view.setModel (asking (true, 0));
            view.setModel (asking (true, c.question));
            // Differs from the suggestion "Night Drive", so the answer shows that the field's text
            // was sent and not the model's title.
            sheet().songNameField.setText ("Late Train");

            c.first (sheet());
            if (answeredInBetween)
            {
                pump();
                // Setting the same question again must not reopen the sheet, or the second input
                // would count as a new answer.
                view.setModel (asking (true, c.question)); // a tick before the controller moved on
            }
            c.second (sheet());
            pump();
            EXPECT_EQ (taken(), c.answer);
            EXPECT_TRUE (sheet().answered());
        }

    // The next question takes answers again.
    view.setModel (asking (true, 0));
    // The loop ends with question 1 answered, so the 0 before this is what makes it a new
    // question. Further down, 1 changes straight to 2, which is enough without a 0 between.
    view.setModel (asking (true, 1));
    no (sheet());
    pump();
    view.setModel (asking (true, 2));
    EXPECT_FALSE (sheet().answered());
    returnKey (sheet());
    pump();
    // The list is read once, after both questions, so the string also proves their order.
    EXPECT_EQ (taken(), "decline, name 'Night Drive'");
}

// The most opaque pixel of the editor's text, drawn on nothing; the
// underline at its foot is left out.
juce::Colour textColourOf (juce::TextEditor& field)
{
    // The snapshot starts out transparent, so alpha tells how much of a pixel the text covers.
    // Smoothed glyph edges mix in little colour, while the most opaque pixel carries the text's
    // own. A field that draws nothing returns transparent black.
    const auto image = field.createComponentSnapshot (field.getLocalBounds(), true);
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = 0; y < image.getHeight() - 2; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// Allows 3 steps per channel for rounding in the drawing. Alpha is ignored, so a caller that must
// rule out an empty picture has to check it separately.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
           && std::abs (a.getBlue() - b.getBlue()) <= 3;
}

TEST_F (SongSheetTest, aPaletteSwitchRecoloursThePlaceholderAndTheTypedName)
{
    view.setSize (784, 560);
    auto m = asking (true, 2);
    // With no suggested title the field stays empty, and the placeholder is the text that gets
    // drawn.
    m.songTitle = {};
    view.setModel (m);
    // Copied before the switch, because usePalette changes paper::faint itself.
    const auto lightFaint = paper::faint;

    paper::usePalette (true);
    view.paletteChanged();
    ASSERT_NE (paper::faint, lightFaint);
    const auto placeholder = textColourOf (sheet().songNameField);
    // Checked before the colour, since near would accept a transparent pixel whose channels
    // happened to match.
    EXPECT_GT (placeholder.getAlpha(), 200);
    EXPECT_TRUE (near (placeholder, paper::faint)) << placeholder.toDisplayString (false).toStdString();

    // A name typed in the light palette reads in the dark one.
    paper::usePalette (false);
    view.paletteChanged();
    // Typed while the light palette is in force. A text editor keeps the colour with the text
    // already in it, so setting a new text colour alone would leave this name in the light
    // palette's ink.
    sheet().songNameField.insertTextAtCaret ("Late Train");
    paper::usePalette (true);
    view.paletteChanged();
    const auto typed = textColourOf (sheet().songNameField);
    EXPECT_TRUE (near (typed, paper::ink)) << typed.toDisplayString (false).toStdString();
}

TEST_F (SongSheetTest, theSongNameButtonShowsTheSongAndOpensItsMenuUnderItself)
{
    struct Case
    {
        bool inSession;
        bool recording;
        const char* song;
        bool shown;
        bool enabled;
        juce::String text;
    };
    // In the long name the first 38 characters end in the two spaces before "vocal". Trimming them
    // leaves 36, up to the closing bracket, and the ellipsis follows directly.
    const Case cases[] {
        { true, false, "Night Drive", true, true, utf8 ("Song · Night Drive") },
        { true, true, "Night Drive", true, false, utf8 ("Song · Night Drive") },
        { true, false, "", false, true, {} },
        { false, false, "Night Drive", false, true, {} },
        // Over 40 characters: the first 38, trailing spaces gone, and an ellipsis.
        { true, false, "The Long Goodbye (Extended Club Mix)  vocal take", true, true,
          utf8 ("Song · The Long Goodbye (Extended Club Mix)…") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.song);
        auto m = asking (c.inSession, 0);
        m.recording = c.recording;
        m.songName = c.song;
        view.setModel (m);
        const auto& songButton = view.songView.lanes.songButton;
        // A component's visible flag says nothing about its parent, so both are asked: the button
        // counts as shown only if the song view is too.
        EXPECT_EQ (songButton.isVisible() && view.songView.isVisible(), c.shown);
        if (c.shown)
        {
            EXPECT_EQ (songButton.getButtonText(), c.text);
            EXPECT_EQ (songButton.isEnabled(), c.enabled);
            EXPECT_TRUE (view.getLocalBounds().contains (view.getLocalArea (&songButton, songButton.getLocalBounds())));
        }
    }

    // Clicked, the menu hangs from the button, wherever the mouse is.
    auto m = asking (true, 0);
    m.songName = "Night Drive";
    m.songFolders = { "Night Drive", "Demo" };
    view.setModel (m);
    test::putOnDesktop (view);
    view.setTopLeftPosition (0, 0);
    ASSERT_TRUE (test::makeForeground (view));
    // Parked away from the button, so a menu that opened at the mouse would fail the position
    // checks below.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 1500.0f, 900.0f });
    test::click (view.songView.lanes.songButton);

    juce::Component* menu = nullptr;
    // Generous: a menu's window can take seconds to show on a loaded machine.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        // The menu is a desktop window of its own, so it is found as a showing desktop component
        // other than the view.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &view && c->isShowing())
                menu = c;
        return menu != nullptr;
    }, 10000));
    const auto button = view.songView.lanes.songButton.getScreenBounds();
    const auto shown = menu->getScreenBounds();
    EXPECT_NEAR (shown.getY(), button.getBottom(), 4) << shown.toString() << " under " << button.toString();
    EXPECT_NEAR (shown.getX(), button.getX(), 4);
    // Returns true only if a menu was open, which confirms what the search found. The menu is
    // closed before the view it hangs from leaves the desktop.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    view.removeFromDesktop();
}
} // namespace
