// Draws the application icon from its SVG into square PNGs, one per size,
// for the icon theme's fixed-size folders. Run by the build:
//   yb_render_icon icon.svg out-folder 16 32 48 ...
// writes out-folder/<size>.png. Exit status 1 when the SVG cannot be read or
// a PNG cannot be written.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 4)
    {
        std::cerr << "usage: yb_render_icon icon.svg out-folder size...\n";
        return 1;
    }

    const auto drawable = juce::Drawable::createFromSVGFile (juce::File (argv[1]));
    if (drawable == nullptr)
    {
        std::cerr << "yb_render_icon: cannot read " << argv[1] << "\n";
        return 1;
    }

    const juce::File folder (argv[2]);
    folder.createDirectory();

    for (int i = 3; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::centred, 1.0f);
        }

        const auto file = folder.getChildFile (juce::String (size) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        {
            std::cerr << "yb_render_icon: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
