// Format controller for RIFF WAVE sources: header, predecoded data, draw data and range copy
// converted to another PCM format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/IFormatController.h"

/// Reads 8, 16, 24 and 32-bit integer PCM and 32-bit IEEE float (format tags 1, 3 and
/// 0xFFFE with a PCM or float SubFormat); anything else is refused by OpenFile. For an
/// extensible header WaveType holds the SubFormat's code (1 or 3), so that every reader of
/// the description sees what the samples are. Owns its stream and its predecoded data (one
/// GraphSample per 10 ms of every channel). Made and destroyed only by the controller
/// manager. Not thread-safe: main thread only. Split over .cpp files by concern: opening and
/// the header (WavParser.cpp), levels (WavParserLevels.cpp), conversion
/// (WavParserConversion.cpp) and writing (WavParserWrite.cpp).
class WavParser : public IFormatController
{
public:
    /// Reads `n` bytes at absolute offset `offset` into `buffer`; returns the count read.
    typedef std::function<size_t(uint64_t offset, unsigned char* buffer, size_t n)> ReadAt;

    WavParser();
    ~WavParser() override;

    bool OpenFile(const std::wstring& path, bool predecode, IProgress* progress) override;
    void CloseFile() override;
    bool Update() override { return false; }
    void SetTemp(bool temp) override { m_FileInfo.IsTemp = temp; }
    bool Save() override { return true; }
    FileInfoStruct* GetFileInfo() override { return &m_FileInfo; }
    /// Replaces `out` with one sample per column over [fromMs, toMs) of source time (fewer
    /// when the range has fewer frames than columns); msPerColumn is unused.
    bool GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns,
                     double msPerColumn) override;
    /// Writes [startMs, startMs + lengthMs) converted to the target's rate, width and channels
    /// (integer PCM; float sources become 32-bit integers). False on a read or write failure.
    bool SaveFilePart(int startMs, int lengthMs, std::ostream& out, const FileInfoStruct& target,
                      IProgress* progress) override;
    const GraphSampleVector* GetSampleData() override { return &m_PredecodedData; }
    double GetSampleLength() override { return 10.0; }

    /// Lowest and highest level (128 = zero line) of every channel over the whole data
    /// chunk; (-1, -1) while it could not be computed (it is tried again on the next call).
    std::pair<int, int> GetMinMax();
    void CalculateMinMax();
    bool CreatePredecodedData();

    /// Levels of every channel of `length` bytes of samples in this file's format into
    /// `points` samples (fewer when the data has fewer frames). False for no data or a sample
    /// width outside 1..4 bytes; `out` is then untouched, else replaced.
    bool CreateSamples(const unsigned char* data, int length, GraphSampleList& out, int points);

    /// Converts the whole source frames of `length` bytes into the target's format, starting
    /// at the first frame. `result` is replaced by the converted bytes (resultLength of them).
    bool ConvertToFormat(const char* data, int length, const FileInfoStruct& target,
                         std::vector<char>& result, int& resultLength);
    /// Converts one frame from the source's format into the target's; writes exactly one
    /// target frame.
    static bool ConvertSample(const char* source, const FileInfoStruct& sourceInfo,
                              char* destination, const FileInfoStruct& targetInfo);
    /// Bytes that `length` source bytes occupy in the target's format; -1 for a bad target.
    int CalculateResBufferSize(int length, const FileInfoStruct& target) const;

    /// Reads up to `length` bytes at the absolute file offset; the count read (0 when closed).
    int readDataInCurrentFormat(unsigned char* buffer, int length, int offset);
    /// Copies the source's header up to and including "data", then `dataSize` (LE 32-bit).
    bool CreateWaveHeader(std::ostream& out, int dataSize);

    /// Parses a WAV header through `read` from a file of `fileSize` bytes. Fills WaveType,
    /// ChannelCount, SampleRate, AvgBytesPerSec, BlockAlign, BitsPerSample, FmtBlockSize,
    /// BeginData, DataLength (clamped to the file) and Length of `info`. False for anything
    /// this controller cannot read. Used by OpenFile; the header fuzzer calls it directly.
    static bool ParseHeader(const ReadAt& read, uint64_t fileSize, FileInfoStruct& info);

    /// The level (0..255, 128 = zero line) of a 32-bit float sample; beyond +-1.0 clips.
    static uint8_t FloatLevel(float value);

private:
    /// Byte offset in the file of the frame that holds time `ms`.
    uint64_t FrameOffset(int ms) const;
    /// Whole frames in `ms` of source time.
    uint64_t FramesIn(int ms) const;
    /// End of the sample data: BeginData + DataLength.
    uint64_t DataEnd() const;
    /// Levels of `count` bytes at `offset` into `points` samples, read in bounded chunks.
    bool LevelsOfRange(uint64_t offset, uint64_t count, int points, GraphSampleVector& out);
    /// Position of the next output frame in the source: frame index floor(j x source rate /
    /// target rate) of output frame j, kept exactly as quotient and remainder.
    struct Resampler
    {
        uint64_t Frame = 0;
        uint64_t Remainder = 0;
    };
    /// Converts the `frames` whole source frames at `data`, which begin at source frame
    /// `firstFrame`; `next` is carried from chunk to chunk.
    static bool ConvertFrames(const char* data, uint64_t firstFrame, uint64_t frames,
                              const FileInfoStruct& source, const FileInfoStruct& target,
                              Resampler& next, std::vector<char>& result);
    /// Reads up to `n` bytes at an absolute offset; the count read.
    size_t ReadAtOffset(uint64_t offset, unsigned char* buffer, size_t n);

    std::ifstream m_Stream;
    FileInfoStruct m_FileInfo;
    int32_t m_nMin;
    int32_t m_nMax;
    GraphSampleVector m_PredecodedData;
};
