// ffprobe / ffmpeg views of AAC files, parsed from their compact output.
#include "AACProbe.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "support/TestSupport.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace aacprobe
{
namespace
{
// Runs ffprobe quietly with the given options on the quoted path. A nonzero exit gives "", so
// callers see failure as an empty result. Trailing whitespace, such as the final newline, is
// trimmed so single-value output parses and compares directly.
std::string Probe(const std::string& args, const std::string& path)
{
    std::string out;
    if (RunCommand("ffprobe -v error " + args + " " + ShellQuote(path), &out, false) != 0)
        return "";
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

// Parses a leading number and ignores any text after it, so "1.5 s" gives 1.5. Empty text, or text
// not starting with a number, gives -1, the failure value the public functions pass on.
double ToDouble(const std::string& s)
{
    if (s.empty())
        return -1;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? -1 : v;
}
}  // namespace

bool HaveTools() { return testsupport::HaveTool("ffprobe") && testsupport::HaveTool("ffmpeg"); }

double Duration(const std::string& path)
{
    return ToDouble(Probe("-show_entries format=duration -of default=nw=1:nk=1", path));
}

double PacketDuration(const std::string& path)
{
    // With csv=p=0 the section name is dropped, so each line holds just one packet's duration in
    // seconds.
    std::string out = Probe("-select_streams a:0 -show_entries packet=duration_time -of csv=p=0", path);
    if (out.empty())
        return -1;
    std::istringstream lines(out);
    std::string line;
    double sum = 0;
    while (std::getline(lines, line))
        sum += ToDouble(line);
    return sum;
}

std::string AudioCodec(const std::string& path)
{
    return Probe("-select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1", path);
}

std::string FormatName(const std::string& path)
{
    return Probe("-show_entries format=format_name -of default=nw=1:nk=1", path);
}

// Copies the first audio stream without decoding into the framemd5 muxer on stdout. With
// aac_adtstoasc the ADTS headers are removed, so the hashes can match those of the same stream in
// MP4. A failing ffmpeg gives an empty list.
std::vector<Packet> Packets(const std::string& path, double* timeBase, bool adts)
{
    std::string out;
    if (RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -map 0:a:0 -c copy " +
                       (adts ? "-bsf:a aac_adtstoasc " : "") + "-f framemd5 -",
                   &out, false) != 0)
        return {};
    std::vector<Packet> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        // The "#tb 0:" header gives stream 0's time base as num/den, for example 1/44100 gives
        // about 2.27e-5 seconds per unit. A zero denominator leaves *timeBase unchanged.
        if (line.compare(0, 6, "#tb 0:") == 0 && timeBase)
        {
            long num = 0, den = 1;
            if (std::sscanf(line.c_str() + 6, " %ld/%ld", &num, &den) == 2 && den != 0)
                *timeBase = static_cast<double>(num) / static_cast<double>(den);
        }
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash[, side data...]
        std::vector<std::string> cols;
        std::istringstream fields(line);
        std::string col;
        while (std::getline(fields, col, ','))
        {
            // Columns after the first are space-padded, so leading spaces are stripped before
            // storing.
            size_t b = col.find_first_not_of(' ');
            cols.push_back(b == std::string::npos ? "" : col.substr(b));
        }
        // Lines with fewer than six columns are skipped; dts (column 1) and size (column 4) are
        // not kept.
        if (cols.size() < 6)
            continue;
        Packet p;
        p.pts = std::strtoll(cols[2].c_str(), nullptr, 10);
        p.duration = std::strtoll(cols[3].c_str(), nullptr, 10);
        p.hash = cols[5];
        packets.push_back(p);
    }
    return packets;
}

// Keeps the order of Packets, so two hash lists compare packet by packet.
std::vector<std::string> PacketHashes(const std::string& path, bool adts)
{
    std::vector<std::string> hashes;
    for (const Packet& p : Packets(path, nullptr, adts))
        hashes.push_back(p.hash);
    return hashes;
}

std::map<std::string, std::string> Tags(const std::string& path)
{
    std::map<std::string, std::string> tags;
    // With nw=1 the keys stay, so each tag prints as "TAG:key=value".
    std::istringstream lines(Probe("-show_entries format_tags -of default=nw=1", path));
    std::string line;
    while (std::getline(lines, line))
    {
        const std::string prefix = "TAG:";
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The key ends at the first '=', so a value may itself contain '='. Keys are lower-cased,
        // and a later duplicate overwrites an earlier one.
        std::string key = line.substr(prefix.size(), eq - prefix.size());
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tags[key] = line.substr(eq + 1);
    }
    return tags;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    boost::system::error_code ec;
    // An existing destination is overwritten; failure is reported through ec instead of by
    // throwing.
    boost::filesystem::copy_file(from, to, boost::filesystem::copy_option::overwrite_if_exists, ec);
    return !ec;
}
}  // namespace aacprobe
