/*
 * Checks the file helpers on a real folder: replacing content through a new file, writing and
 * reading JSON, and moving or creating without overwriting. Each test looks at what is on the disk
 * afterwards as well as at the returned value.
 */
#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "takes/SafeFiles.h"

#include <unistd.h>

TEST (SafeFiles, ReplacingWritesANewFileAndRenamesItOverTheOld)
{
    yb::test::TempFolder temp;
    const auto file = temp / "take-1-bar1.json";
    file.replaceWithText ("old");

    // A second name for the old file: a replace in place would change it too.
    const auto oldName = temp / "old-link";
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), oldName.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (yb::replaceFileContent (file, "new"));
    EXPECT_EQ (file.loadFileAsString(), "new");
    // The link still leads to the old content, so the new text went into a different file.
    EXPECT_EQ (oldName.loadFileAsString(), "old");
    // The two are the file and its link; a leftover temporary file would be a third.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file left";

    // The parent folder doesn't exist, and the call reports that instead of creating it.
    EXPECT_FALSE (yb::replaceFileContent (temp / "missing/x.json", "text"));
}

TEST (SafeFiles, JsonFilesAreMultiLineWithCrLf)
{
    yb::test::TempFolder temp;
    // Not deleted here: the var made from it below holds a counted reference and frees it.
    auto* object = new juce::DynamicObject();
    // JSON writes this newline as an escape, so it adds no bare line end to the file.
    object->setProperty ("name", "line\nbreak");
    object->setProperty ("list", juce::Array<juce::var> { 1, 2 });

    ASSERT_TRUE (yb::writeJsonFile (temp / "a.json", juce::var (object)));
    const auto text = (temp / "a.json").loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the pairs taken out, a CR or LF that remains stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));
    EXPECT_EQ (yb::readJsonObject (temp / "a.json").value_or (juce::var())["name"].toString(), "line\nbreak");

    (temp / "b.json").replaceWithText ("{\"cut\": ");
    (temp / "c.json").replaceWithText ("[1, 2]");
    (temp / "d.json").replaceWithText ("{\"a\": " + juce::String::repeatedString ("[", 200000)
                                       + juce::String::repeatedString ("]", 200000) + "}");
    EXPECT_FALSE (yb::readJsonObject (temp / "b.json"));
    EXPECT_FALSE (yb::readJsonObject (temp / "c.json")) << "only an object is a sidecar";
    EXPECT_FALSE (yb::readJsonObject (temp / "d.json")) << "nested past any sidecar, and past the stack";
    EXPECT_FALSE (yb::readJsonObject (temp / "none.json"));
}

// A plain POSIX rename would replace an existing file, and even an empty folder when a folder is
// moved onto it, so both are tried.
TEST (SafeFiles, MovesNeverReplace)
{
    yb::test::TempFolder temp;
    (temp / "a.wav").replaceWithText ("a");
    (temp / "b.wav").replaceWithText ("b");
    (temp / "empty").createDirectory();
    (temp / "songs").createDirectory();

    EXPECT_FALSE (yb::moveWithoutReplacing (temp / "a.wav", temp / "b.wav"));
    EXPECT_EQ ((temp / "b.wav").loadFileAsString(), "b");
    EXPECT_FALSE (yb::moveWithoutReplacing (temp / "songs", temp / "empty")) << "not even an empty folder";
    EXPECT_TRUE ((temp / "songs").isDirectory());

    EXPECT_TRUE (yb::moveWithoutReplacing (temp / "a.wav", temp / "c.wav"));
    EXPECT_EQ ((temp / "c.wav").loadFileAsString(), "a");

    EXPECT_TRUE (yb::createNewFile (temp / "d.wav"));
    // The name is taken now, so a second claim has to fail.
    EXPECT_FALSE (yb::createNewFile (temp / "d.wav"));
}
