// ffprobe / ffmpeg views of AAC files that the platform tests compare ours against.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace aacprobe
{
/// True when ffmpeg and ffprobe are on PATH.
bool HaveTools();
/// The container's duration in seconds as ffprobe reports it; -1 on failure.
double Duration(const std::string& path);
/// Sum of the audio packets' durations in seconds (for streams without an index); -1 on failure.
double PacketDuration(const std::string& path);
/// Codec name of the first audio stream ("" when none).
std::string AudioCodec(const std::string& path);
/// The container's format name as ffprobe reports it ("mov,mp4,m4a,3gp,3g2,mj2", ...).
std::string FormatName(const std::string& path);
/// One audio packet as ffmpeg's framemd5 muxer lists it (times in the stream's time base).
struct Packet
{
    int64_t pts = 0;
    int64_t duration = 0;
    std::string hash;  ///< MD5 of the packet's bytes
};
/// The audio packets of the file, copied without decoding (ffmpeg -c copy -f framemd5);
/// `timeBase` receives seconds per time-stamp unit. ADTS headers are stripped when `adts`.
std::vector<Packet> Packets(const std::string& path, double* timeBase = nullptr, bool adts = false);
/// Only the packets' MD5s.
std::vector<std::string> PacketHashes(const std::string& path, bool adts = false);
/// The container's tags as ffprobe reports them (keys lower-case).
std::map<std::string, std::string> Tags(const std::string& path);
/// Copies a file; true on success.
bool CopyFile(const std::string& from, const std::string& to);
}  // namespace aacprobe
