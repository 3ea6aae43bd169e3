// The cloud-session outbox on a real folder: which names it reads back,
// the order files go in, what each upload status does to the file and to
// what goes next, and a pack written whole or not at all, also when the
// writer is killed in the middle.

#include <gtest/gtest.h>

#include "protocol/MessagePack.h"
#include "support/TempFolder.h"
#include "takes/BoothOutbox.h"
#include "takes/SafeFiles.h"

#include <csignal>

namespace
{
using yb::BoothOutbox;
using Verdict = BoothOutbox::Verdict;

// Message i is 100 + i bytes long and filled with the value i, so both its length and its content
// show a lost, cut or swapped message. For a count of 3 the blocks are 100, 101 and 102 bytes of
// 0, 1 and 2.
std::vector<juce::MemoryBlock> someMessages (int count)
{
    std::vector<juce::MemoryBlock> messages;
    for (int i = 0; i < count; ++i)
    {
        messages.emplace_back ((size_t) (100 + i));
        messages.back().fillWith ((juce::uint8) i);
    }
    return messages;
}

// Returns void because ASSERT_TRUE needs that. A failed write ends this helper and fails the test,
// but the calling test runs on.
void put (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// A valid pack of three messages, for tests where the content only has to be whole.
juce::MemoryBlock pack() { return yb::packMessages (someMessages (3)); }

std::vector<juce::String> namesOf (const std::vector<BoothOutbox::Upload>& uploads)
{
    std::vector<juce::String> names;
    for (const auto& u : uploads)
        names.push_back (u.file.getFileName());
    return names;
}
} // namespace

// A readable name splits into the code before the first hyphen and the name after it:
// "K7PDM2QF-take-7-0.ybt" gives "K7PDM2QF" and "take-7-0.ybt". Most of the refused names differ
// from a good one in a single place, so each pins down one rule of the format.
TEST (BoothOutbox, ReadsBackOnlyTheNamesItWrites)
{
    struct Case
    {
        const char* file;
        const char* code; // nullptr: not read back
        const char* name;
    };
    const Case cases[] {
        { "K7PDM2QF-take-7-1f3a9c2e.ybt", "K7PDM2QF", "take-7-1f3a9c2e.ybt" },
        { "K7PDM2QF-take-12-ffffffff-2.flac", "K7PDM2QF", "take-12-ffffffff-2.flac" },
        { "K7PDM2QF-take-7-0.ybt", "K7PDM2QF", "take-7-0.ybt" },
        { "take-7-1f3a9c2e.ybt", nullptr, nullptr },            // no code
        { "-take-7-1f.ybt", nullptr, nullptr },
        { "K7PDM2QI-take-7-1f.ybt", nullptr, nullptr },         // I is not a code character
        { "K7PDM2QF2-take-7-1f.ybt", nullptr, nullptr },        // nine characters
        { "K7PDM2QF-take-x-1f.ybt", nullptr, nullptr },
        { "K7PDM2QF-take-7-1F3A.ybt", nullptr, nullptr },       // ids are lower case
        { "K7PDM2QF-take-7-123456789.ybt", nullptr, nullptr },  // more than 32 bits
        { "K7PDM2QF-take-1234567890-1f.ybt", nullptr, nullptr },
        { "K7PDM2QF-take-7-1f.flac", nullptr, nullptr },        // a part needs its number
        { "K7PDM2QF-take-7-1f-2.ybt", nullptr, nullptr },
        { "K7PDM2QF-take-7-1f-.flac", nullptr, nullptr },
        { "K7PDM2QF-take-7-1f-2.flac.partial", nullptr, nullptr },
        { "K7PDM2QF-notes.ybt", nullptr, nullptr },
        { "K7PDM2QF-take--1f.ybt", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto read = yb::readBoothFileName (c.file);
        // An ASSERT, so the first name read wrongly ends the whole table. Within a row, the fields
        // are compared only when there is a result and an expected code to compare with.
        ASSERT_EQ (read.has_value(), c.code != nullptr);
        if (read.has_value())
        {
            EXPECT_EQ (read->code, c.code);
            EXPECT_EQ (read->name, c.name);
        }
    }
}

// The verdict depends on the status number alone, so the table needs no folder and no outbox
// object.
TEST (BoothOutbox, EachStatusHasItsVerdict)
{
    // 507 stands apart from the other 5xx statuses here: it closes, while 500, 503 and 599 are
    // tried later. 599 and 600 mark the upper edge of the range that is retried, and 0, no answer
    // at all, is retried like a server error.
    const std::pair<int, Verdict> cases[] {
        { 200, Verdict::delivered }, { 204, Verdict::delivered },
        { 404, Verdict::closed }, { 507, Verdict::closed },
        { 0, Verdict::later }, { 500, Verdict::later }, { 503, Verdict::later }, { 599, Verdict::later },
        { 400, Verdict::refused }, { 401, Verdict::refused }, { 403, Verdict::refused }, { 413, Verdict::refused },
        { 302, Verdict::refused }, { BoothOutbox::unreadable, Verdict::refused }, { 600, Verdict::refused },
    };
    for (const auto& [status, verdict] : cases)
        EXPECT_EQ (BoothOutbox::verdictFor (status), verdict) << status;
}

// The extension picks the kind and the bytes must match it, so a whole pack named .flac is turned
// down just as FLAC bytes named .ybt are.
TEST (BoothOutbox, OnlyWholeFilesOfBothKindsMaySend)
{
    const auto whole = pack();
    // One byte short is the smallest cut there is, and the start of the pack is still intact. A
    // check of the beginning alone would let it through.
    const juce::MemoryBlock cut (whole.getData(), whole.getSize() - 1);
    // The length is given because the bytes contain zeros: taken as a C string, the block would
    // end after the four letters.
    const juce::MemoryBlock flac ("fLaC\0\0\0\x22", 8);

    EXPECT_TRUE (yb::isUploadable ("a.ybt", whole));
    EXPECT_FALSE (yb::isUploadable ("a.ybt", cut)) << "a pack that ends early";
    EXPECT_FALSE (yb::isUploadable ("a.ybt", {}));
    EXPECT_FALSE (yb::isUploadable ("a.ybt", flac));
    EXPECT_TRUE (yb::isUploadable ("a-1.flac", flac));
    EXPECT_FALSE (yb::isUploadable ("a-1.flac", whole));
    EXPECT_FALSE (yb::isUploadable ("a-1.flac", {}));
}

// Take and part numbers are compared as numbers. Sorted as text, take 10 would come before take 9,
// and part 10 before part 2.
TEST (BoothOutbox, FilesGoInOrderOfTakeAndPartAndNothingElseGoes)
{
    yb::test::TempFolder folder;
    BoothOutbox outbox (folder.get());
    int refused = 0;
    outbox.onRefused = [&] (const juce::File&) { ++refused; };

    // Written out of order on purpose, so the expected list can't come from the order of creation.
    // The .flac files hold pack bytes and are still listed, which shows that waiting() goes by
    // name and doesn't check content.
    for (const auto* name : { "BTHS2345-take-10-a.ybt", "BTHS2345-take-9-b-10.flac", "BTHS2345-take-9-b-2.flac",
                              "BTHS2345-take-9-b-1.flac", "BTHS2345-take-11-c-1.flac.partial",
                              ".BTHS2345-take-12-d.ybt.1f.tmp", "notes.txt", "NOCODE.ybt" })
        put (folder / name, pack());
    (folder / "BTHS2345-take-13-e.ybt").createDirectory();

    const std::vector<juce::String> expected { "BTHS2345-take-9-b-1.flac", "BTHS2345-take-9-b-2.flac",
                                               "BTHS2345-take-9-b-10.flac", "BTHS2345-take-10-a.ybt" };
    EXPECT_EQ (namesOf (outbox.waiting()), expected);
    // The second listing must give the same files again, since listing takes nothing out. It also
    // gives the unreadable name a second chance to be reported, which the count below would show.
    EXPECT_EQ (namesOf (outbox.waiting()), expected);
    EXPECT_EQ (refused, 1) << "the name that cannot be read is reported once";
    EXPECT_TRUE ((folder / "NOCODE.ybt").existsAsFile()) << "and kept";
}

// Plays the sender by hand: next() hands out a file, finished() tells the outbox how its upload
// went, and the test passes the clock in, so no real time is spent waiting. The order of the calls
// matters, as each step starts from the state the one before it left.
TEST (BoothOutbox, TheResultOfEachUploadDecidesWhatGoesNext)
{
    yb::test::TempFolder folder;
    BoothOutbox outbox (folder.get());
    juce::StringArray refused;
    outbox.onRefused = [&] (const juce::File& f) { refused.add (f.getFileName()); };
    for (const auto* name : { "BTHS2345-take-1-a.ybt", "BTHS2345-take-2-b.ybt", "BTHS2345-take-3-c.ybt", "BTHS2345-take-4-d.ybt" })
        put (folder / name, pack());

    // Close to the millisecond counter's wrap, so a retry time past it
    // tells a wrap-safe comparison from a plain one.
    juce::uint32 now = 0xffffffffu - 10000;
    // Reads now by reference, so moving the clock below changes what the following call sees.
    // Calling it isn't a mere look: a file that is handed out counts as under way until finished()
    // is called for it.
    const auto next = [&] { auto u = outbox.next (now); return u ? u->file.getFileName() : juce::String ("nothing"); };

    EXPECT_EQ (next(), "BTHS2345-take-1-a.ybt");
    // The file just handed out still counts, so the number is 4 and not 3.
    EXPECT_EQ (outbox.pending(), 4);
    EXPECT_EQ (next(), "nothing") << "one upload at a time";

    // No answer: kept, and nothing at all goes for 30 seconds.
    EXPECT_EQ (outbox.finished (folder / "BTHS2345-take-1-a.ybt", 0, now), Verdict::later);
    // now was 4294957295, and adding 29999 wraps it round to 19998. The 30 seconds end at 19999,
    // which the next step reaches.
    now += 29999;
    EXPECT_EQ (next(), "nothing") << "29.999 s later, past the counter's wrap";
    now += 1;
    EXPECT_EQ (next(), "BTHS2345-take-1-a.ybt") << "the same file first again";

    // A 500: the same. A new take cuts the wait short.
    EXPECT_EQ (outbox.finished (folder / "BTHS2345-take-1-a.ybt", 500, now), Verdict::later);
    // The clock hasn't moved since the 500, so the new wait has its full 30 seconds left.
    EXPECT_EQ (next(), "nothing");
    // Ends the wait without moving the clock; the file that failed is still the first in line.
    outbox.sendSoon();
    EXPECT_EQ (next(), "BTHS2345-take-1-a.ybt");

    // Refused: kept for another run, reported, and the next file goes.
    EXPECT_EQ (outbox.finished (folder / "BTHS2345-take-1-a.ybt", 400, now), Verdict::refused);
    EXPECT_TRUE ((folder / "BTHS2345-take-1-a.ybt").existsAsFile());
    EXPECT_EQ (refused, juce::StringArray ("BTHS2345-take-1-a.ybt"));
    // The clock stands still here too: unlike a failed try, a refusal makes the next file wait for
    // nothing.
    EXPECT_EQ (next(), "BTHS2345-take-2-b.ybt");
    // Takes 2, 3 and 4, with take 2 under way. Take 1 is still on the disk but no longer counted.
    EXPECT_EQ (outbox.pending(), 3);

    EXPECT_EQ (outbox.finished (folder / "BTHS2345-take-2-b.ybt", 200, now), Verdict::delivered);
    EXPECT_FALSE ((folder / "BTHS2345-take-2-b.ybt").existsAsFile());
    EXPECT_EQ (next(), "BTHS2345-take-3-c.ybt");
    // A closed session deletes the file just as a delivery does. Only the verdict tells the two
    // apart.
    EXPECT_EQ (outbox.finished (folder / "BTHS2345-take-3-c.ybt", 507, now), Verdict::closed);
    EXPECT_FALSE ((folder / "BTHS2345-take-3-c.ybt").existsAsFile());
    EXPECT_EQ (next(), "BTHS2345-take-4-d.ybt");
    EXPECT_EQ (outbox.finished (folder / "BTHS2345-take-4-d.ybt", 404, now), Verdict::closed);

    EXPECT_EQ (next(), "nothing");
    EXPECT_EQ (outbox.pending(), 0) << "the refused file is not waiting in this run";
}

// Reads the saved file back and compares message by message, so the pack must be complete and in
// order, not merely present.
TEST (BoothOutbox, APackIsSavedWholeUnderItsNameAndNothingElseIsLeft)
{
    yb::test::TempFolder home;
    BoothOutbox outbox (home / ".to-send");
    const auto messages = someMessages (5);

    ASSERT_TRUE (outbox.save ("BTHS2345-take-3-4d", messages)) << "the folder is made";
    ASSERT_TRUE (outbox.save ("BTHS2345-take-3-4d", messages)) << "and the file replaced";

    // The pattern "*" without the flag that skips hidden files also finds names starting with a
    // dot, so a temporary file left by either save would make the count 2.
    const auto files = outbox.folder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0].getFileName(), "BTHS2345-take-3-4d.ybt");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (files[0].loadFileAsData (bytes));
    EXPECT_EQ (yb::unpackMessages (bytes), messages);

    // A folder that cannot be made: no file, and false.
    put (home / "blocked", pack());
    // A regular file stands where the parent folder would have to be, so .to-send can't be created
    // under it, whatever rights the test runs with.
    BoothOutbox blocked ((home / "blocked").getChildFile (".to-send"));
    EXPECT_FALSE (blocked.save ("BTHS2345-take-3-4d", messages));
}

// Uses a real process, because a kill gives the writer no chance to tidy up. The child prints a
// line with a number for each pack it starts, and the test follows that count to choose the moment
// of the kill.
TEST (BoothOutbox, AWriterKilledMidPackLeavesNothingThatWouldBeSent)
{
    yb::test::TempFolder folder;
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { YB_BOOTH_TAKE_CHILD, folder.get().getFullPathName() },
                              juce::ChildProcess::wantStdOut));

    // Killed while its third pack is being written: that one is partly on
    // the disk, under its temporary name.
    int started = 0;
    // Holds the output that hasn't formed a whole line yet. A read can end in the middle of a line
    // or bring several at once, so lines are cut off the front only when their newline is there.
    juce::String pending;
    char buffer[64];
    while (started < 3)
    {
        const auto got = child.readProcessOutput (buffer, sizeof (buffer));
        ASSERT_GT (got, 0) << "the child ended by itself";
        pending += juce::String::fromUTF8 (buffer, got);
        while (pending.containsChar ('\n'))
        {
            // The latest line wins, so after a read that brings "1\n2\n" the count is 2.
            started = pending.upToFirstOccurrenceOf ("\n", false, false).getIntValue();
            pending = pending.fromFirstOccurrenceOf ("\n", false, false);
        }
    }
    // A short head start, so the kill lands after some of the third pack has been written instead
    // of right at its announcement.
    juce::Thread::sleep (5);
    ASSERT_TRUE (child.kill());
    // The folder is read only after the child is gone; until then it could still change under the
    // listing.
    ASSERT_TRUE (child.waitForProcessToFinish (10000));

    BoothOutbox outbox (folder.get());
    const auto waiting = outbox.waiting();
    // At least two and not exactly two: the third pack may have been finished within the pause.
    EXPECT_GE (waiting.size(), 2u) << "the packs finished before";
    for (const auto& upload : waiting)
    {
        SCOPED_TRACE (upload.file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (upload.file.loadFileAsData (bytes));
        EXPECT_TRUE (yb::isUploadable (upload.file.getFileName(), bytes));
        // A pack that can't be unpacked counts as zero messages here, so the test fails with a
        // number instead of throwing on an empty optional.
        EXPECT_EQ (yb::unpackMessages (bytes).value_or (std::vector<juce::MemoryBlock>()).size(), 64u);
    }
}
