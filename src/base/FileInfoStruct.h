// Description of a source file or of a document: format, length, tags and format details.
#pragma once

#include <cstdint>
#include <string>

#include "base/KVFileType.h"

/// A plain record with value semantics. Times in milliseconds, sizes in bytes.
struct FileInfoStruct
{
    bool IsTemp = false;            ///< the file is ours and is deleted when its controller closes
    int FileType = FileTypeOther;   ///< a KVFileType code
    bool IsOpen = false;            ///< the controller opened its file
    std::wstring FilePath;          ///< full path of the source; for a document its save path
    std::wstring RealFilePath;      ///< a second path under which a document is found
    std::wstring FileName;          ///< display name
    int32_t FileSize = 0;           ///< bytes
    uint32_t Length = 0;            ///< ms
    int32_t SampleRate = 0;         ///< Hz
    uint32_t BeginData = 0;         ///< file offset of the first audio byte
    std::wstring Album;
    std::wstring Artist;
    std::wstring Title;
    std::wstring Comment;
    std::wstring Year;
    int32_t BitRate = 0;            ///< kbit/s, average over all frames
    std::wstring ChannelMode;       ///< "Stereo", "Join Stereo", "Dual Channel", "Mono" or "Unknown"
    std::wstring Emphasis;          ///< "None", "50/15 Microseconds", "CCIT j.17" or "Unknown"
    bool IsCopyrighted = false;
    bool IsOriginal = false;
    int32_t GenreIndex = 0;         ///< numeric genre (MP4 genre type)
    std::wstring Track;
    std::wstring GenreString;
    std::wstring GenreIndxString;   ///< genre text for an ID3v1 tag
    int32_t MPEGLayer = 0;          ///< 1 to 3
    int32_t MPEGVersionNum = 0;     ///< 1, 2, or 25 for MPEG-2.5
    std::wstring MPEGVersion;       ///< "1", "2", "2.5" or "Unknown"
    uint32_t NumFrames = 0;
    uint32_t Validity = 0;          ///< the frame scanner's flags; 2 when frames were found
    bool HasCRC = false;            ///< protection bit of the first header as stored (1: no CRC)
    bool IsVBR = false;
    uint32_t EndData = 0;           ///< file offset of the start of the last MP3 frame
    bool IsLSF = false;             ///< MPEG-2 or MPEG-2.5
    double FrameDuration = 0.0;     ///< ms
    std::wstring Disk;
    std::wstring BPM;
    std::wstring Composer;
    std::wstring Publisher;
    std::wstring Copyright;
    std::wstring URL;
    uint16_t WaveType = 0;          ///< WAV format tag
    uint16_t ChannelCount = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint32_t DataLength = 0;        ///< bytes of the WAV data chunk
    uint32_t FmtBlockSize = 0;      ///< bytes of the WAV fmt chunk
};
