// The cloud's takes through the real window, with the display's own pointer:
// takes backed up from another computer; sign in on this one with the
// service's code as a person does (the account button, the browser's page,
// its Approve button); open the takes sheet; play a take and hear it in the
// headphones; download it into its song's folder; delete it from the cloud
// after the confirmation. The audio runs through a private JACK server on its
// dummy backend, the service is the test studio.

#include <gtest/gtest.h>

#include "platform/HttpCall.h"
#include "session/MainComponent.h"
#include "support/CloudTakes.h"
#include "support/JackServer.h"
#include "support/RealPointer.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"
#include "takes/SafeFiles.h"
#include "ui/ArtistViewTestSupport.h"

#include <optional>

using yb::test::jackState;
using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
// The account the service's sign-in page approves.
constexpr auto accountEmail = "artist@studio.test";

const yb::test::TakeSpec played { "Demo", "take-3-bar1", "s", 12, 440.0f };
const yb::test::TakeSpec kept { "Night Drive", "take-2-bar1", "s", 2, 660.0f };

// A press and release of the display's pointer over a point of a component,
// as a person's click: each step waits until the window has had it (the
// pointer over the component, the button down, the button up), so that a
// slow display loses no part of the click.
::testing::AssertionResult clickAt (yb::test::RealPointer& pointer, juce::Component& component, juce::Point<int> local)
{
    const auto buttonDown = [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); };
    pointer.moveTo (component.localPointToGlobal (local));
    if (! pumpUntil ([&] { return component.isMouseOver (true); }, 5000))
        return ::testing::AssertionFailure() << "the pointer never came over " << component.getName();
    pointer.press();
    if (! pumpUntil (buttonDown, 5000))
        return ::testing::AssertionFailure() << "the window never saw the button go down";
    pointer.release();
    if (! pumpUntil ([&] { return ! buttonDown(); }, 5000))
        return ::testing::AssertionFailure() << "the window never saw the button come up";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult clickOn (yb::test::RealPointer& pointer, juce::Component& component)
{
    return clickAt (pointer, component, component.getLocalBounds().getCentre());
}

// What the browser does with the sign-in page: shows it, and the person
// presses its Approve button, which posts the page's form.
bool approveInTheBrowser (const juce::String& pageUrl, const juce::String& apiUrl)
{
    int status = 0;
    const auto page = yb::httpCall ("GET", pageUrl, {}, {}, status, 5000).toString();
    const auto code = juce::URL (pageUrl).getParameterValues()[0];
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (code.isNotEmpty() && page.contains (code)) << "the page names the code the app asked for";
    const auto action = page.fromFirstOccurrenceOf ("action=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    if (! action.startsWith ("/device/approve"))
        return false;
    yb::httpCall ("POST", apiUrl + action, {}, {}, status, 5000);
    return status == 200;
}

const yb::CloudTake* listed (const yb::TakesSheet& sheet, const juce::String& stem)
{
    for (const auto& t : sheet.takes())
        if (t.stem == stem)
            return &t;
    return nullptr;
}

juce::StringArray cloudFiles (const yb::test::Studio& studio)
{
    juce::StringArray names;
    const auto files = studio.get ("/studio/cloud/state?email=" + juce::URL::addEscapeChars (accountEmail, true))["files"];
    if (auto* object = files.getDynamicObject())
        for (const auto& property : object->getProperties())
            names.add (property.name.toString());
    names.sort (false);
    return names;
}
} // namespace

TEST (Journey, CloudTakesFromAnotherComputerPlayDownloadIntoTheirSongAndDeleteAfterTheConfirmation)
{
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    yb::test::StudioAccounts accounts { studio };

    // Another computer of the account backs two takes up, then goes.
    yb::test::TempFolder other;
    const auto otherTakes = other / "Music/Yarrowby/My Takes";
    const auto original = yb::test::readWav (yb::test::writeTake (otherTakes, played));
    yb::test::writeTake (otherTakes, kept);
    const auto demoId = yb::Songs (otherTakes).forName ("Demo").id;
    {
        yb::SettingsFile prepared (other / "Yarrowby/Yarrowby Artist.settings");
        prepared.setValue (yb::settingsKeys::accountToken, accounts.makeToken ("email=artist%40studio.test"));
    }
    {
        MainComponent first ({ .settingsFile = other / "Yarrowby/Yarrowby Artist.settings",
                               .relayUrl = studio.relayUrl(),
                               .apiUrl = studio.apiUrl(),
                               .takesFolder = otherTakes });
        ASSERT_TRUE (pumpUntil ([&] { return cloudFiles (studio).size() == 4; }, 30000)) << "the other computer backed both takes up";
        ASSERT_TRUE (pumpUntil ([&] { return ! first.cloudSync().running; }, 10000));
    }
    const juce::StringArray bothTakes { "take-2-bar1.flac", "take-2-bar1.json", "take-3-bar1.flac", "take-3-bar1.json" };
    ASSERT_EQ (cloudFiles (studio), bothTakes);

    // This computer: never signed in, its audio through the audio server.
    yb::test::JackServer jack { 48000, 256 };
    ASSERT_TRUE (jack.started());
    yb::test::RealPointer pointer;
    ASSERT_TRUE (pointer.ready()) << "the display's test extension";
    yb::test::TempFolder home;
    const auto takesFolder = home / "Music/Yarrowby/My Takes";
    const auto settingsFile = home / "Yarrowby/Yarrowby Artist.settings";
    {
        yb::SettingsFile prepared (settingsFile);
        prepared.setValue (yb::settingsKeys::audioDevices, jackState);
    }

    juce::DocumentWindow window ("Yarrowby Artist", juce::Colours::white, juce::DocumentWindow::allButtons, false);
    auto* controller = new MainComponent ({ .settingsFile = settingsFile,
                                            .relayUrl = studio.relayUrl(),
                                            .apiUrl = studio.apiUrl(),
                                            .takesFolder = takesFolder });
    juce::StringArray opened;
    controller->accountClient().openBrowser = [&] (const juce::String& url)
    {
        opened.add (url);
        return true;
    };
    window.setContentOwned (controller, true);
    yb::test::putOnDesktop (window);
    window.setTopLeftPosition (0, 0);
    // Over any other window on the display, which would take the clicks.
    window.toFront (false);
    auto& view = controller->view;
    auto& sheet = view.takesSheet;
    ASSERT_TRUE (pumpUntil ([&] { return view.accountButton.isShowing(); }, 5000));

    // Sign in: the account button opens the service's page in the browser,
    // where the person approves the code.
    ASSERT_TRUE (pumpUntil ([&] { return view.accountButton.getButtonText() == "Sign in"; }, 10000));
    ASSERT_TRUE (clickOn (pointer, view.accountButton));
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 1; }, 10000)) << "the sign-in page opens";
    ASSERT_TRUE (opened[0].startsWith (studio.apiUrl() + "/device?code="));
    ASSERT_TRUE (approveInTheBrowser (opened[0], studio.apiUrl()));
    ASSERT_TRUE (pumpUntil ([&] { return view.shownModel().email == accountEmail; }, 15000)) << "signed in";
    ASSERT_TRUE (pumpUntil ([&] { return view.accountButton.getButtonText() == juce::String::fromUTF8 ("Your takes \xe2\x86\x92"); }, 5000));

    // The takes sheet, from the same button, lists each take under its song.
    EXPECT_FALSE (sheet.isVisible());
    ASSERT_TRUE (clickOn (pointer, view.accountButton));
    ASSERT_TRUE (pumpUntil ([&] { return sheet.isShowing(); }, 5000)) << "the account button opens the takes sheet";
    ASSERT_TRUE (pumpUntil ([&] { return listed (sheet, played.base) != nullptr && listed (sheet, kept.base) != nullptr; }, 30000))
        << "the other computer's takes are listed";
    EXPECT_EQ (sheet.headingOver (played.base), "Demo");
    EXPECT_EQ (sheet.headingOver (kept.base), "Night Drive");
    EXPECT_FALSE (listed (sheet, played.base)->downloaded);
    const auto row = sheet.areaOf (played.base);
    ASSERT_FALSE (row.isEmpty());
    ASSERT_TRUE (sheet.getLocalBounds().contains (row)) << "the row is in sight";

    // Play: the headphones carry the take itself, sample for sample at the
    // headphones' gain.
    yb::test::JackProbe headphones ("yb-journey-headphones", yb::test::JackProbe::Kind::sink, 48000 * 90);
    ASSERT_TRUE (headphones.opened());
    ASSERT_TRUE (pumpUntil ([&] { return headphones.connect ("JUCEJack:out_1", headphones.portName()); }, 10000));
    ASSERT_TRUE (pumpUntil ([&] { return headphones.recorded() > 4800; }, 10000)) << "the audio server runs";

    ASSERT_TRUE (clickAt (pointer, sheet, row.getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return view.shownModel().cloudPlaying == played.base; }, 30000))
        << "a click on the row plays the take from the cloud";
    EXPECT_GE (controller->engine.listenPpq.load(), 0.0);
    EXPECT_EQ (accounts.requests ("/api/cloud/download").size(), 1) << "fetched through the service";

    const auto& heard = headphones.samples();
    const auto firstSound = [&]
    {
        const int n = headphones.recorded();
        for (int i = 0; i < n; ++i)
            if (heard[(size_t) i] != 0.0f)
                return i;
        return -1;
    };
    const int second = 48000;
    ASSERT_TRUE (pumpUntil ([&] { const int at = firstSound(); return at >= 0 && headphones.recorded() > at + second; }, 20000))
        << "the headphones hear a second of it";
    const int start = firstSound();
    const float gain = controller->engine.volume.load();
    ASSERT_GT (gain, 0.0f);
    for (int i = 0; i < second; ++i)
        ASSERT_NEAR (heard[(size_t) (start + i)], gain * original.getSample (0, i), 1e-6f) << "sample " << i << " of the take";
    ASSERT_TRUE (pumpUntil ([&] { return view.shownModel().cloudPlayPos > 0.5; }, 10000)) << "the row's clock runs";

    // Download: it lands in the folder of its song, with its sidecar, the
    // same audio; the other take stays in the cloud only.
    const auto download = sheet.areaOf (played.base, "download");
    ASSERT_FALSE (download.isEmpty());
    ASSERT_TRUE (clickAt (pointer, sheet, download.getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { const auto* t = listed (sheet, played.base); return t != nullptr && t->downloaded; }, 30000))
        << "the row shows the take downloaded";
    EXPECT_TRUE (sheet.areaOf (played.base, "download").isEmpty()) << "nothing left to download";
    EXPECT_FALSE (listed (sheet, kept.base)->downloaded);

    const auto song = yb::Songs (takesFolder).find (demoId);
    ASSERT_TRUE (song.has_value()) << "the take's song, by the other computer's id";
    EXPECT_EQ (song->folder.getParentDirectory(), takesFolder);
    EXPECT_EQ (song->folder.getFileName(), "Demo");
    const auto wav = song->folder.getChildFile (played.base + ".wav");
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_TRUE (yb::test::sameAudio (yb::test::readWav (wav), original));
    const auto sidecar = yb::readJsonObject (wav.withFileExtension ("json"));
    ASSERT_TRUE (sidecar.has_value()) << "the sidecar is beside it";
    EXPECT_EQ ((*sidecar)["song"].toString(), demoId);
    EXPECT_EQ ((*sidecar)["wav"].toString(), played.base + ".wav");
    juce::StringArray onDisk;
    for (const auto& entry : juce::RangedDirectoryIterator (takesFolder, true, "*.wav;*.json", juce::File::findFiles))
        onDisk.add (entry.getFile().getRelativePathFrom (takesFolder));
    onDisk.sort (false);
    EXPECT_EQ (onDisk.joinIntoString (", "), "Demo/take-3-bar1.json, Demo/take-3-bar1.wav");

    // Delete: the × asks first; only Delete removes it from the cloud, and
    // the row goes. The copy on this computer stays.
    const auto remove = sheet.areaOf (played.base, "remove");
    ASSERT_FALSE (remove.isEmpty());
    ASSERT_TRUE (clickAt (pointer, sheet, remove.getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return sheet.pendingDelete() == played.base; }, 5000)) << "the row asks to confirm";
    pumpFor (200);
    EXPECT_EQ (cloudFiles (studio), bothTakes) << "nothing is deleted before the confirmation";
    const auto confirm = sheet.areaOf (played.base, "delete");
    ASSERT_FALSE (confirm.isEmpty());
    ASSERT_TRUE (clickAt (pointer, sheet, confirm.getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return listed (sheet, played.base) == nullptr; }, 30000)) << "the row goes";
    EXPECT_TRUE (sheet.areaOf (played.base).isEmpty());
    EXPECT_EQ (cloudFiles (studio), juce::StringArray ({ "take-2-bar1.flac", "take-2-bar1.json" }))
        << "the service holds neither its audio nor its sidecar";
    EXPECT_NE (listed (sheet, kept.base), nullptr);
    EXPECT_EQ (sheet.headingOver (kept.base), "Night Drive");
    EXPECT_TRUE (view.shownModel().cloudPlaying.isEmpty());
    EXPECT_LT (controller->engine.listenPpq.load(), 0.0) << "nothing plays a deleted take";
    EXPECT_TRUE (view.shownModel().cloudMessage.isEmpty());
    EXPECT_TRUE (wav.existsAsFile());
    EXPECT_TRUE (wav.withFileExtension ("json").existsAsFile());

    // Closed and opened again, the sheet backs up once more: the copy on
    // disk does not go back to the cloud, nor into the list.
    ASSERT_TRUE (clickOn (pointer, sheet.closeButton));
    ASSERT_TRUE (pumpUntil ([&] { return ! sheet.isVisible(); }, 5000));
    const int listings = controller->cloudSync().generation.load();
    ASSERT_TRUE (clickOn (pointer, view.accountButton));
    ASSERT_TRUE (pumpUntil ([&] { return sheet.isShowing(); }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return controller->cloudSync().generation.load() > listings && ! controller->cloudSync().running; }, 30000))
        << "a backup run went by";
    ASSERT_TRUE (pumpUntil ([&] { return listed (sheet, kept.base) != nullptr; }, 5000));
    EXPECT_EQ (listed (sheet, played.base), nullptr);
    EXPECT_EQ (cloudFiles (studio), juce::StringArray ({ "take-2-bar1.flac", "take-2-bar1.json" }));
    EXPECT_TRUE (wav.existsAsFile());
}
