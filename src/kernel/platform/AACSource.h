// Opening an AAC source with libavformat: the container check, the sound track, and the
// completeness of an MP4 file's sample data.
#pragma once

#include <string>

struct AVFormatContext;

/// Shared by the movie layer and the audio extraction, so that both accept the same files.
class AACSource
{
public:
    /// Opens `path` (an MP4 family file or an ADTS stream) and selects its first sound track,
    /// which must be AAC; every other stream is discarded. For an MP4 file every sample that
    /// the sample tables name must lie inside the file (a truncated file is refused). On
    /// success `input` owns the open context (close it with avformat_close_input), `stream`
    /// is the track's index and `adts` tells the container. False and nothing open otherwise.
    static bool Open(const std::wstring& path, AVFormatContext*& input, int& stream, bool& adts);

    /// "file:" URL of a path, so that no part of a file name is taken for a protocol.
    static std::string FileUrl(const std::wstring& path);
};
