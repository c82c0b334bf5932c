// Outside judges for MP3 files: ffprobe's packet positions and frame count, mp3val's verdict.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace mp3judge
{
/// File offsets of the audio packets ffprobe reads (the Xing/Info frame is not one).
inline std::vector<int32_t> PacketPositions(const std::string& path)
{
    std::string out;
    testsupport::RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 " +
                                testsupport::ShellQuote(path),
                            &out, false);
    std::vector<int32_t> positions;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            positions.push_back(static_cast<int32_t>(std::stol(line)));
    return positions;
}

/// File offsets where the audio packets ffprobe reads end (position plus size).
inline std::vector<int64_t> PacketEnds(const std::string& path)
{
    std::string out;
    testsupport::RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size "
                            "-of csv=p=0 " + testsupport::ShellQuote(path),
                            &out, false);
    std::vector<int64_t> ends;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line[0] < '0' || line[0] > '9')
            continue;
        // csv order follows ffprobe's field order: size, then pos
        const int64_t size = std::stoll(line.substr(0, comma));
        const int64_t pos = std::stoll(line.substr(comma + 1));
        ends.push_back(pos + size);
    }
    return ends;
}

/// The number of MPEG frames mp3val counts (a Xing/Info frame included); -1 when none.
inline int Mp3valFrames(const std::string& path)
{
    std::string out;
    testsupport::RunCommand("mp3val " + testsupport::ShellQuote(path), &out);
    const size_t at = out.find(" MPEG frames");
    if (at == std::string::npos)
        return -1;
    size_t begin = at;
    while (begin > 0 && out[begin - 1] >= '0' && out[begin - 1] <= '9')
        --begin;
    return begin == at ? -1 : std::stoi(out.substr(begin, at - begin));
}

/// mp3val's lines that report a problem (WARNING or ERROR), except the two that only say a
/// file is short or untagged.
inline std::string Mp3valProblems(const std::string& path)
{
    std::string out;
    testsupport::RunCommand("mp3val " + testsupport::ShellQuote(path), &out);
    std::istringstream in(out);
    std::string line, problems;
    while (std::getline(in, line))
        if ((line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0) &&
            line.find("No supported tags") == std::string::npos &&
            line.find("Too few MPEG frames") == std::string::npos)
            problems += line + "\n";
    return problems;
}
}  // namespace mp3judge
