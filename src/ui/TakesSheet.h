#pragma once
// The artist's takes in the cloud, grouped by song: play one from the cloud,
// download it into its song's folder, or delete it after a confirmation. It
// covers the join screen below the header; the controller does the
// requests, the sheet only shows the model and fires callbacks. Message
// thread.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ArtistModel.h"
#include "ui/ScrollView.h"

namespace yb
{
class TakesSheet : public juce::Component
{
public:
    TakesSheet();
    ~TakesSheet() override;

    void setModel (const ArtistModel& newModel);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The sentence under the title, and whether it warns.
    struct Status
    {
        juce::String text;
        bool warning = false;
    };
    Status statusLine() const;
    // "m:ss".
    static juce::String minutes (double seconds);

    std::function<void (const juce::String& stem)> onPlayCloudTake;
    std::function<void (const juce::StringArray& stems)> onDownloadCloudTakes;
    std::function<void (const juce::String& stem)> onDeleteCloudTake;
    std::function<void()> onClose;
    std::function<void()> onOpenCloudPage;

    // The takes as listed, and the one the artist is asked to confirm the
    // deletion of (empty when none).
    const std::vector<CloudTake>& takes() const;
    juce::String pendingDelete() const;

    // Where a listed take's row lies in this sheet as it is scrolled now, or
    // with a zone name ("download", "remove", "delete", "cancel") where that
    // zone of its row lies; empty when the take is not listed or its row has
    // no such zone now. With the heading of the song it is listed under, so
    // that a test can find and click it as a person would.
    juce::Rectangle<int> areaOf (const juce::String& stem, const juce::String& zone = {}) const;
    juce::String headingOver (const juce::String& stem) const;

private:
    class List;
    friend class List;

    // The stems "Download all" fetches: neither downloaded, wanted already,
    // nor being deleted.
    juce::StringArray stemsToDownload() const;

    ArtistModel model;

public:
    // Public so that tests can reach them as a person would: by clicking.
    juce::TextButton downloadAllButton { "Download all" };
    juce::TextButton closeButton { "Close" };
    juce::TextButton manageLink;

private:
    std::unique_ptr<List> list;
    ScrollView scroll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakesSheet)
};
} // namespace yb
