// The footer of a cloud session in each of its states, light and dark, into
// PNG files for a reviewer to look at (build/<preset>/screens/cloud-footer-
// <state>-<palette>-784x560.png). Each picture is judged where the footer's
// sentence is drawn: the sentence the state asks for, in the footer's colour,
// and a different picture for each state.

#include "ArtistViewTestSupport.h"
#include "paper/PaperTestSupport.h"
#include "ui/ArtistTexts.h"

namespace
{
using namespace yb;

juce::File screenFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens")
        .getChildFile (name + ".png");
}

ArtistModel cloudModel()
{
    auto m = test::recordingModel();
    m.cloudSession = true;
    m.problem = {};
    m.onCall = false;
    m.voiceLine = {};
    m.producerName = "Kim";
    return m;
}
} // namespace

TEST (BoothFooterScreens, EachStateOfTheCloudFooterIsDrawnInBothPalettes)
{
    struct State
    {
        const char* name;
        bool recording;
        int sending;
        int sent;
        const char* starts; // the sentence, up to the computer's name
    };
    const State states[] {
        { "recording", true, 0, 0, "Goes to Kim when you stop" },
        { "sending", false, 2, 1, "Sending 2 takes to Kim" },
        { "sending-one", false, 1, 0, "Sending 1 take to Kim" },
        { "sent", false, 0, 3, "3 takes sent to Kim" },
        { "none-yet", false, 0, 0, "Your takes go to Kim" },
    };
    constexpr int w = 784, h = 560;
    const juce::Rectangle<int> footer (16, h - 33, w - 300, 32);

    for (const auto dark : { false, true })
    {
        paper::usePalette (dark);
        std::vector<juce::Image> footers;

        for (const auto& state : states)
        {
            const auto name = juce::String ("cloud-footer-") + state.name + (dark ? "-dark-" : "-light-")
                            + juce::String (w) + "x" + juce::String (h);
            SCOPED_TRACE (name);
            auto model = cloudModel();
            model.recording = state.recording;
            model.beatPlaying = state.recording;
            model.boothTakesSending = state.sending;
            model.takesSent = state.sent;
            EXPECT_TRUE (footerLine (model).text.startsWith (state.starts)) << footerLine (model).text;

            ArtistView view;
            view.paletteChanged();
            view.setSize (w, h);
            view.setModel (model);
            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            const auto file = screenFile (name);
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }
            ASSERT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());

            // Not a notice: the sentence in the footer's muted ink, on the ground.
            EXPECT_TRUE (test::pixelIs (image, 9, h - 17, paper::ground)) << "no notice bar";
            EXPECT_TRUE (test::near (test::strongestPixel (image, footer, paper::ground), paper::muted, 40));
            footers.push_back (image.getClippedImage (footer).createCopy());
        }

        for (size_t a = 0; a < footers.size(); ++a)
            for (size_t b = a + 1; b < footers.size(); ++b)
            {
                int differing = 0;
                for (int y = 0; y < footer.getHeight(); ++y)
                    for (int x = 0; x < footer.getWidth(); ++x)
                        differing += footers[a].getPixelAt (x, y) != footers[b].getPixelAt (x, y) ? 1 : 0;
                EXPECT_GT (differing, 50) << states[a].name << " and " << states[b].name << " look alike";
            }
    }
    paper::usePalette (false);
}
