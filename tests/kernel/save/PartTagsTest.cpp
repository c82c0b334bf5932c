// What parts carry of their source's tags: every frame or item the description's fields do not
// set (covers, lyrics, user text, private frames ...), but those of the whole source; the
// user's comment with its language; the part's own track number. Judged by mutagen (frame by
// frame) and ffprobe (the text fields, nothing on standard error).
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "support/KernelLeakCheck.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace
{
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> Judge(const std::string& path) { return testsupport::TagLines(path); }

/// ffprobe's format tags ("TAG:key=value" lines), and the errors it wrote on standard error
/// (such as a frame it skips).
std::vector<std::string> Probe(const std::string& path, std::string& errors)
{
    const std::string command = "ffprobe -v error -show_entries format_tags -of default=nw=1 " +
                                ShellQuote(path);
    std::string out;
    RunCommand(command, &out, false);
    RunCommand("(" + command + " 2>&1 >/dev/null)", &errors, false);
    return Lines(out);
}

bool StartsWithAny(const std::string& line, const std::vector<std::string>& prefixes)
{
    for (const std::string& p : prefixes)
        if (line.compare(0, p.size(), p) == 0)
            return true;
    return false;
}

std::string TrackLine(bool mp4, int number, bool total)
{
    if (mp4)
        return "trkn (" + std::to_string(number) + ", " + std::to_string(total ? 3 : 0) + ")";
    return "TRCK " + std::to_string(number) + (total ? "/3" : "");
}

struct SourceCase
{
    const char* Fixture;
    int StepMs;                          ///< parts [0, s), [s, 2s), [2s, end)
    const char* Comment;                 ///< the part's comment as the judge shows it; "" none
    bool TrackTotal;                     ///< the source's track number counts a total
    std::vector<std::string> Carried;    ///< judged lines (by prefix) every part holds as the source does
    std::vector<std::string> LeftOut;    ///< prefixes of judged lines no part holds
    std::vector<std::string> Present;    ///< judged lines every part holds exactly
    std::vector<std::string> NotProbed;  ///< ffprobe keys of the source that parts do not show
};
std::ostream& operator<<(std::ostream& os, const SourceCase& c) { return os << c.Fixture; }

const std::vector<std::string> kId3Carried = {"APIC ", "USLT ", "TXXX desc=CATALOGNUMBER ",
                                              "TXXX desc=MusicBrainz Album Id ", "PRIV ", "UFID ",
                                              "POPM ", "WOAR ", "TIT2 ", "TPE1 ", "TALB ", "TCON "};
const std::vector<std::string> kId3LeftOut = {"TLEN ", "TXXX desc=REPLAYGAIN_", "COMM desc=iTunNORM ",
                                              "COMM desc=ID3v1 Comment", "RVA2 ", "RVAD "};
const std::vector<std::string> kId3NotProbed = {"TAG:TLEN=", "TAG:REPLAYGAIN_TRACK_GAIN=",
                                                "TAG:iTunNORM=", "TAG:track="};

class PartTagsTest : public testsupport::KernelLeakCheck,
                     public ::testing::WithParamInterface<SourceCase>
{
protected:
    ScopedTempDir m_Dir;
};

TEST_P(PartTagsTest, PartsCarryTheSourcesTags)
{
    const SourceCase& c = GetParam();
    const std::string source = FixturePath(c.Fixture);
    const bool mp4 = std::string(c.Fixture).find(".m4a") != std::string::npos;
    const std::vector<std::string> sourceLines = Judge(source);
    ASSERT_FALSE(sourceLines.empty());
    std::string sourceErrors;
    const std::vector<std::string> sourceProbe = Probe(source, sourceErrors);

    AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(source), nullptr);
    ASSERT_TRUE(doc);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE("part " + std::to_string(i + 1));
        SplitFragment part;
        part.Start = i * c.StepMs;
        part.Length = i == 2 ? 1000000 : c.StepMs;
        part.Track = i + 1;  // as the front end numbers the parts it writes together
        part.TrackCount = 3;
        const std::string path = m_Dir.File("part" + std::to_string(i) + (mp4 ? ".m4a" : ".mp3"));
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));

        const std::vector<std::string> lines = Judge(path);
        auto has = [&lines](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        for (const std::string& line : sourceLines)
        {
            if (StartsWithAny(line, c.Carried))
            {
                EXPECT_TRUE(has(line)) << line;
            }
        }
        for (const std::string& line : lines)
        {
            EXPECT_FALSE(StartsWithAny(line, c.LeftOut)) << line;
        }
        for (const std::string& line : c.Present)
        {
            EXPECT_TRUE(has(line)) << line;
        }
        if (*c.Comment)
        {
            EXPECT_TRUE(has(c.Comment)) << c.Comment;
        }
        EXPECT_TRUE(has(TrackLine(mp4, i + 1, c.TrackTotal))) << TrackLine(mp4, i + 1, c.TrackTotal);
        const std::string comment = mp4 ? "©cmt " : "COMM ";
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.compare(0, comment.size(), comment) == 0; }),
                  *c.Comment ? 1 : 0)
            << "one comment, no more";

        std::string errors;
        const std::vector<std::string> probe = Probe(path, errors);
        EXPECT_EQ(errors, "");
        for (const std::string& line : sourceProbe)
        {
            if (!StartsWithAny(line, c.NotProbed) && line.compare(0, 8, "TAG:enco") != 0)
            {
                EXPECT_NE(std::find(probe.begin(), probe.end(), line), probe.end()) << line;
            }
        }
    }
    wxGetApp()->CloseFile(doc);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PartTagsTest,
    ::testing::Values(
        SourceCase{"tagged-v23.mp3", 1000, "COMM desc= lang=deu text='Ein Kommentar äöü'", true,
                   kId3Carried, kId3LeftOut, {"VERSION 2.3", "TDRC 2019"}, kId3NotProbed},
        // Written as v2.3: TDRC as TYER and TDAT, the sort order kept.
        SourceCase{"tagged-v24.mp3", 1000, "COMM desc= lang=deu text='Ein Kommentar äöü'", true,
                   kId3Carried, kId3LeftOut, {"VERSION 2.3", "TDRC 2019-05-04", "TSOP Kuenstler"},
                   kId3NotProbed},
        // v2.2: PIC written as APIC with a MIME type, the other frames by their v2.3 IDs.
        SourceCase{"tagged-v22.mp3", 1000, "COMM desc= lang=fra text='Un commentaire'", true,
                   {"APIC ", "USLT ", "TXXX ", "TIT2 ", "TPE1 ", "TALB "}, kId3LeftOut,
                   {"VERSION 2.3", "TDRC 1998"}, {"TAG:track="}},
        // A source without track total, comment or other frames.
        SourceCase{"save-cbr-stereo.mp3", 1000, "", false, {"TIT2 ", "TPE1 "}, kId3LeftOut,
                   {"TIT2 Source title", "TPE1 Source artist"}, {"TAG:track=", "TAG:TLEN="}},
        SourceCase{"tagged.m4a", 3000, "©cmt 'Ein Kommentar äöü'", true,
                   {"covr ", "aART ", "©lyr ", "----:com.apple.iTunes:CATALOGNUMBER ", "©nam ", "©ART ",
                    "©alb ", "©day "},
                   {}, {}, {"TAG:track="}}));
}  // namespace
