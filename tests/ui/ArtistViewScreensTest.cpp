// Draws the artist view's two screens, light and dark, at the smallest and a
// large window size, into PNG files for a reviewer to look at:
// build/<preset>/screens/<screen>-<palette>-<width>x<height>.png.

#include "ArtistViewTestSupport.h"

namespace
{
using namespace yb;

juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens");
}

juce::File writeScreen (ArtistView& view, const juce::String& name)
{
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto file = screensFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

struct Screen
{
    const char* name;
    ArtistModel (*model)();
    void (*fill) (ArtistView&);
};

ArtistModel invitedModel()
{
    auto m = test::joinModel();
    m.inviteFrom = "Dex Morgan";
    m.accountState = 0;
    return m;
}

ArtistModel stoppedModel()
{
    auto m = test::recordingModel();
    m.recording = false;
    m.beatPlaying = false;
    m.problem = {};
    m.onCall = false;
    m.micLevel = 0.6f;
    m.voiceLevel = 0.3f;
    m.takesSent = 2;
    m.voiceLine = "Voice chat starts when the producer's side is ready.";
    return m;
}

// Everything long at once: a weak connection, a long name, a call and a
// problem too long for one line of capitals.
ArtistModel crowdedModel()
{
    auto m = test::recordingModel();
    m.recording = false;
    m.producerName = "Alexandra Montgomery-Fitzwilliam";
    m.connectionLevel = 3;
    m.beatDelaySeconds = 6.4;
    m.heardByProducer = true;
    m.problem = "Your microphone stopped sending sound. Check that it is plugged in, then choose it again "
                "in Mic & speakers.";
    m.loopStart = 16.0;
    m.loopLength = 16.0;
    m.numerator = 6;
    m.denominator = 8;
    return m;
}

void typeNameAndCode (ArtistView& view)
{
    view.nameField.setText ("Mara Quinn");
    view.codeField.setText ("K7PD-M2QF");
}

void leaveFieldsEmpty (ArtistView&) {}

TEST (ArtistViewScreens, writesBothScreensInBothPalettesAtTwoSizes)
{
    const Screen screens[] {
        { "join", test::joinModel, typeNameAndCode },
        { "session", test::recordingModel, leaveFieldsEmpty },
        { "join-invite", invitedModel, leaveFieldsEmpty },
        { "session-stopped", stoppedModel, leaveFieldsEmpty },
        { "session-crowded", crowdedModel, leaveFieldsEmpty },
    };
    const std::pair<int, int> sizes[] { { 784, 560 }, { 1600, 1000 } };

    for (const auto dark : { false, true })
    {
        paper::usePalette (dark);
        for (const auto& screen : screens)
            for (const auto& [w, h] : sizes)
            {
                ArtistView view;
                view.paletteChanged();
                view.setSize (w, h);
                screen.fill (view);
                view.setModel (screen.model());

                const auto name = juce::String (screen.name) + (dark ? "-dark-" : "-light-") + juce::String (w)
                                + "x" + juce::String (h);
                const auto file = writeScreen (view, name);
                EXPECT_GT (file.getSize(), 1000) << file.getFullPathName();
            }
    }
    paper::usePalette (false);
}
} // namespace
