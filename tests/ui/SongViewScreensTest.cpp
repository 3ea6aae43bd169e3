// Draws the session screen with a full song view (loop, main mix, takes with
// unfolded passes, the producer's tracks open), light and dark, at 784 and
// 2000 pixels wide, into build/<preset>/screens/songview-*.png for a reviewer
// to look at; then judges each picture where the layout alone decides the
// colour: rules, the loop's bar, the tracks' swatches, a muted chip's fill,
// the marker and the main mix where it played.

#include <cmath>

#include "ArtistViewTestSupport.h"
#include "SongViewTestSupport.h"
#include "paper/PaperTestSupport.h"

namespace
{
using namespace yb;

juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens");
}

// A beat that swells and falls every bar, played up to `until`.
WaveformTimeline swellingBeat (double until)
{
    WaveformTimeline t;
    for (int64_t slot = 0; slot < WaveformTimeline::slotAt (until); ++slot)
        t.slots.set (slot, 0.35f + 0.5f * (float) std::abs (std::sin (slot * juce::MathConstants<double>::pi / 48.0)));
    return t;
}

struct SongScreen
{
    SongScreen()
    {
        f.addLane (1, 1, 0.0, 14.0, 0.6f);
        for (int pass = 1; pass <= 3; ++pass)
            f.addLane (2, pass, 16.0 + 4.0 * pass, 30.0 + 4.0 * pass, 0.3f + 0.2f * pass);
        f.addLane (3, 1, 4.0, 20.0, 0.1f);
        f.mainMix = swellingBeat (21.5);
        f.addTrack ("Drums", 0xD9534F, false, test::levelsBetween (0.0, 21.0, 0.7f));
        f.addTrack ("Bass", 0x5B8DEF, false, test::levelsBetween (4.0, 21.0, 0.5f));
        f.addTrack ("Keys and a very long pad name", 0x7BC67B, true, test::levelsBetween (8.0, 16.0, 0.4f));
        f.addTrack ("Vox", 0xE0A040, false, {});
    }

    ArtistModel model() const
    {
        auto m = f.model();
        m.version = "0.2.15";
        m.producerName = "Dex Morgan";
        m.songName = "Night Drive";
        m.beatPlaying = true;
        m.bpm = 92.0;
        m.position = 4.0;
        m.recordPosition = 21.5;
        m.loopStart = 16.0;
        m.loopLength = 16.0;
        m.takesSent = 3;
        m.listenIndex = -1;
        m.voiceLine = "Voice chat starts when the producer's side is ready.";
        return m;
    }

    test::SongFixture f;
};

class SongViewScreens : public ::testing::Test
{
protected:
    void TearDown() override { paper::usePalette (false); }
};

TEST_F (SongViewScreens, writesTheSongViewInBothPalettesAtTwoWidths)
{
    const SongScreen screen;
    for (const auto dark : { false, true })
        for (const auto& [w, h] : { std::pair { 784, 560 }, std::pair { 2000, 1000 } })
        {
            const auto name = juce::String ("songview-") + (dark ? "dark" : "light") + "-" + juce::String (w) + "x"
                            + juce::String (h);
            SCOPED_TRACE (name);
            paper::usePalette (dark);
            ArtistView view;
            view.paletteChanged();
            view.setSize (w, h);
            view.songView.setTracksOpen (true);
            // Take 2 unfolded, without a click that would leave its fold lit.
            view.songView.lanes.expanded.insert (2);
            view.setModel (screen.model());

            const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            const auto file = screensFolder().getChildFile (name + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            {
                juce::FileOutputStream out (file);
                ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }

            const auto& song = view.songView;
            const auto top = song.getY();
            const auto t = song.timeline();
            const auto band = song.bandHeightNow();
            const auto x = [&] (double p) { return (int) std::round (t.x (p)); };

            EXPECT_TRUE (test::pixelIs (image, 60, top + 26, paper::ink)) << "the ruler's top rule";
            EXPECT_TRUE (test::pixelIs (image, 60, top + 48, paper::ink)) << "the ruler's bottom rule";
            EXPECT_TRUE (test::pixelIs (image, 60, top + 78 + band, paper::ink)) << "the lanes' top rule";
            EXPECT_TRUE (test::pixelIs (image, (x (16.0) + x (32.0)) / 2, top + 28, paper::ink)) << "the loop's bar";
            EXPECT_TRUE (test::pixelIs (image, x (21.5) + 1, top + 60, paper::ink)) << "the playing position";
            EXPECT_TRUE (test::pixelIs (image, x (4.0) + 1, top + 30, paper::orange, 40)) << "the start mark at bar 2";

            // The main mix played up to 21.5: a bar at its middle there, the
            // dotted line's ground between dashes past it.
            const auto centre = top + 78 + band / 2;
            EXPECT_FALSE (test::near (image.getPixelAt (x (10.0) / 3 * 3, centre), paper::ground, 20));

            // The tracks' rows: swatches in the tracks' colours, the muted
            // track's chip filled.
            auto& lanes = song.lanes;
            const auto tracksTop = song.scroll.getY() - song.scroll.getViewPositionY() + lanes.tracksFold.getBottom();
            if (tracksTop + 26 * 3 < song.getBottom())
            {
                EXPECT_TRUE (test::pixelIs (image, 17, top + tracksTop + 13, juce::Colour (0xffd9534f)));
                EXPECT_TRUE (test::pixelIs (image, 17, top + tracksTop + 26 * 2 + 13, juce::Colour (0xff7bc67b)));
                const auto chip = view.getLocalArea (lanes.muteButtons[2].get(), lanes.muteButtons[2]->getLocalBounds());
                EXPECT_TRUE (test::pixelIs (image, chip.getX() + 3, chip.getY() + 3, paper::ink));
            }
        }
}
} // namespace
