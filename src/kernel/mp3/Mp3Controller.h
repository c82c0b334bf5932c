// Format controller of MP3 sources: frame table, description, tags and frame-exact copies.
#pragma once

#include <istream>
#include <list>
#include <string>
#include <vector>

#include <boost/filesystem/fstream.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <id3/globals.h>

#include "base/FileInfoStruct.h"
#include "base/IFormatController.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/FrameFileInfo.h"

struct Mpg123Decoder;
class PreDecoderMP3;

/// The bytes that a part copy writes for a range of source time, in this order: Head (the
/// part's first frames rebuilt so that they decode without the bytes before them; empty when
/// none is needed), the source's bytes [CopyFrom, AudioEnd), then the source's trailing tags
/// [TailFrom, TailEnd) (an ID3v1 tag and a Lyrics3v2 block before it; empty when none). Bytes
/// that are no frame (junk after the last frame, a header the scan refused at the start) are
/// left out.
struct Mp3PartSpan
{
    int FirstFrame = 0;            ///< table entry of the first frame written
    int Frames = 0;                ///< frames written (0: the range writes nothing)
    int64_t From = 0;              ///< source offset of the first frame written
    std::vector<unsigned char> Head;
    std::vector<int> HeadLengths;  ///< length of each frame of Head
    int HeadEntries = 0;           ///< table entries from FirstFrame on that Head stands for
    bool HeadRateChanged = false;  ///< a frame of Head has another bit rate than its source's
    int LastMuted = -1;            ///< table entry of the last frame of Head muted, -1: none
    int64_t CopyFrom = 0;          ///< source offset of the first frame copied as it is
    int64_t AudioEnd = 0;          ///< source offset after the last frame written
    int64_t TailFrom = 0;
    int64_t TailEnd = 0;

    /// Bytes written in all.
    int64_t Bytes() const
    {
        return static_cast<int64_t>(Head.size()) + (AudioEnd - CopyFrom) + (TailEnd - TailFrom);
    }
};
namespace tagfile
{
class ID3_Tag;
}

/// One controller per open MP3 source. Times are ms of source time. Every operation but the
/// getters holds the recursive m_Mutex for its whole run. The controller owns its stream,
/// its scanner and its predecoder; decoder instance 0 is shared by all controllers.
class Mp3Controller : public IFormatController
{
public:
    Mp3Controller();
    ~Mp3Controller() override;
    Mp3Controller(const Mp3Controller&) = delete;
    Mp3Controller& operator=(const Mp3Controller&) = delete;

    /// Scans the frame table and fills the description; with `predecode` (or when the tags
    /// were read before) reads the ID3 tags into it and, when asked and not done before,
    /// computes the predecoded data. Without, the tag fields stay as they were (empty for a
    /// new controller): an open for lengths and frame walks reads no tag. False (stream
    /// closed) for a file that does not open, is not MPEG Layer III, or is 2 GiB or larger.
    bool OpenFile(const std::wstring& path, bool predecode, IProgress* progress) override;
    void CloseFile() override;
    /// Re-scans a file that has grown on disk, keeping the frames already known.
    bool Update() override;
    void SetTemp(bool temp) override;
    /// Writes the description's tags into the file; false when they were never read.
    bool Save() override;
    FileInfoStruct* GetFileInfo() override;
    bool GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns,
                     double msPerColumn) override;
    /// Copies the whole frames in which [startMs, startMs + lengthMs) lies at out's
    /// position, byte for byte but for the first ones that reach back before the range into
    /// the bit reservoir (rebuilt, see Mp3PartSpan); a range reaching the last frame carries
    /// the file's trailing tags (an ID3v1 tag) too. False when a stream is closed, the table is empty, a read comes up short
    /// or out fails. The target description is not consulted.
    bool SaveFilePart(int startMs, int lengthMs, std::ostream& out, const FileInfoStruct& target,
                      IProgress* progress) override;
    /// One GraphSample per frame; owned by the predecoder.
    const GraphSampleVector* GetSampleData() override;
    /// FrameDuration times the predecoder's decode step.
    double GetSampleLength() override;
    /// FrameDuration: a part is written as whole frames.
    double GetFrameLength() override;
    /// The decoder's delay and the granule it overlaps with nothing at a part's first frame
    /// (kDecoderDelaySamples + kGranuleSamples), in ms at the source's rate.
    double GetDecoderDelay() override;
    /// The start of the frame from which a part decodes the sound of the frame of `ms` on as
    /// the source does: its start transient ends before that frame, and no frame rebuilt for
    /// its start from there on is muted: the frame at which the transient must end when none
    /// of the frames rebuilt from it is muted, else the latest start from which the sound's
    /// first frames are copied as they are that leaves none, else the frame that holds the
    /// start of its main data (as main_data_begin says), so that every rebuilt frame lies
    /// before it. `ms` when the stream is closed.
    double GetCleanStart(double ms) override;
    /// The end of the frame after the one that holds the ms before `ms`: a part ending there
    /// holds the sound before `ms` and a whole frame after it.
    double GetCleanEnd(double ms) override;

    /// Number of frames that SaveFilePart copies for the range (0: none).
    int CountPartFrames(int startMs, int lengthMs);
    /// What SaveFilePart writes for the range; without `rebuildHead` the first frames are
    /// taken as they are (enough to count the frames). False when the stream is closed, the
    /// table is empty or a read fails.
    bool GetPartSpan(int startMs, int lengthMs, Mp3PartSpan& span, bool rebuildHead = true);

    /// Four-thread predecodes begun in this process, for tests and benchmarks that check a
    /// road decodes nothing.
    static int PredecodeRuns();

    CMP3Info* GetInformer();
    PreDecoderMP3* GetPreDecoder();
    /// Bytes of decoder output reserved for that many frames (5000 each).
    int CalculateDecodedDataSize(int frames);

    /// Reads up to count bytes at the absolute offset: the number read, 0 at the end of the
    /// file, -1 when the stream is closed or the read fails.
    int ReadFileData(char* buffer, int count, int offset);
    /// Copies the 14 text tags into the description.
    void SetTags(FileInfoStruct& tags);
    /// Writes the text tags into the file's ID3v1 and ID3v2 tags, then reopens it. True when
    /// at least one tag type was written.
    bool SaveTags(FileInfoStruct& tags);

    /// Samples per frame, [IsLSF][layer - 1].
    static const int m_nSamplesPerFrames[2][3];
    /// Samples by which a Layer III decoder's output lags its input (the synthesis filter
    /// bank's delay and the overlap of the inverse MDCT).
    static constexpr int kDecoderDelaySamples = 529;
    /// Samples of one Layer III granule (two per MPEG-1 frame, one per MPEG-2 or 2.5 frame).
    static constexpr int kGranuleSamples = 576;

    /// Decoder instance 0 to 3 with an open handle, owned by the caller until
    /// RemoveMP3Decoder. Null when the instance's library cannot initialise; a record with
    /// nothing in it for an instance outside 0 to 3; a null Handle when no handle was made.
    static Mpg123Decoder* CreateMP3Decoder(int instance);
    /// Closes and deletes the handle, ends the instance and frees the record; null: nothing.
    static void RemoveMP3Decoder(Mpg123Decoder* decoder);

    // Frame decoding (MP3 frames to 8-bit levels). Decoded output is unsigned 8-bit, two
    // channels interleaved (decoderstate::kLevelChannels), 128 the zero line; out buffers hold
    // 5000 bytes per listed frame.
    // The raw span (raw, rawSize, rawPos) holds the file's bytes from offset rawPos on.
    // Failures are results, never exceptions. Stateless: two threads may decode at once
    // with their own streams and decoders; the scanner is only read.

    /// Decodes the listed frames (ascending frame numbers) into out; the bytes written, 0 on
    /// any failure. contiguous: the frames are neighbours, read in one piece; otherwise each
    /// is rebuilt without its bit reservoir. Reopens the decoder's feed.
    static int DecodeFrames(unsigned char* out, int outSize, const std::list<int>& frames,
                            bool contiguous, CMP3Info& info, std::istream& stream,
                            Mpg123Decoder* decoder);
    /// Decodes the listed neighbouring frames (ascending frame numbers) as DecodeFrames does,
    /// on the decoder's open feed: they go on from the frames fed to it before, their bit
    /// reservoir and synthesis history included. The bytes written, 0 on any failure.
    static int FeedFrames(unsigned char* out, int outSize, const std::list<int>& frames,
                          CMP3Info& info, std::istream& stream, Mpg123Decoder* decoder);
    /// Appends one entry per listed frame whose offset is known.
    static void GetFramesOffsets(std::list<FrameFileInfo>& result, const std::list<int>& frames,
                                 CMP3Info& info);
    /// Frees *buffer and allocates (new[]) the input buffer for the frames; size its bytes.
    static bool CreateInputBuffer(const std::list<FrameFileInfo>& frames, unsigned char** buffer,
                                  int& size, bool contiguous);
    /// Allocates and fills the input buffer; size becomes the bytes to feed (those read).
    static bool FillInputBuffer(const std::list<FrameFileInfo>& frames, unsigned char** buffer,
                                int& size, bool contiguous, std::istream& stream, CMP3Info& info);
    /// Keeps of the listed frames' bytes (read in one piece, size of them) each frame's own
    /// length alone, so that the bytes between two frames (a zeroed stretch of an unfinished
    /// download) are not fed; the bytes left.
    static int DropGaps(const std::list<FrameFileInfo>& frames, unsigned char* buffer, int size);
    /// Reads the file around the frames (10000 bytes either side) into *raw (new[]).
    static bool ReadRawData(const std::list<FrameFileInfo>& frames, char** raw, int& rawSize,
                            int& rawPos, std::istream& stream);
    /// Writes the frame rebuilt with main_data_begin 0 and its own main data; the bytes
    /// written, -1 on failure.
    static int GetNullReservoirFrame(const FrameFileInfo& frame, char* out, int room, char* raw,
                                     int rawSize, int rawPos, CMP3Info& info);
    /// main_data_begin of the frame at the file offset; -1 when its 8 bytes are not in the span.
    static int GetBitReservoirOffset(const int& offset, char* raw, int rawSize, int rawPos,
                                     CMP3Info& info);
    /// Bytes of header, CRC word and side information of the frame at the file offset.
    static int GetHeaderInfoSize(const int& offset, CMP3Info& info, char* raw, int rawSize,
                                 int rawPos);
    /// True when the frame at the file offset carries a CRC (protection bit 0).
    static bool FrameHasCRC(const int& offset, char* raw, int rawSize, int rawPos);
    /// Copies size bytes at a file position out of the span; false unless wholly inside.
    static bool ReadDataFromRawData(int position, char* out, int size, char* raw, int rawSize,
                                    int rawPos);
    /// Reduces the PCM of `channels` interleaved channels to at most count samples over equal
    /// stretches of whole sample frames, each the lowest and highest level of every channel
    /// in it; false for size 0.
    static bool CreateSamples(unsigned char* pcm, int size, std::list<GraphSample>& samples,
                              int count, int channels);

protected:
    /// Holds m_Mutex for a scope.
    typedef boost::lock_guard<boost::recursive_mutex> Lock;

    bool FillFileInfo(const std::wstring& path, IProgress* progress);
    /// Fills the description's tag fields from the file's ID3v2 and ID3v1 tags.
    void ReadTags(const std::wstring& path);
    /// Frames [f0, f1) of a part: f0 the frame of startMs (at most the last), f1 the frame of
    /// its end. False when the table is empty or the frame duration unknown.
    bool PartFrames(int startMs, int lengthMs, int64_t& f0, int64_t& f1);
    /// Length of the frame whose header stands at the source offset; 0 for a header that
    /// the scan refused (or one that cannot be read).
    int FrameLengthAt(int64_t offset);
    /// Where the source's trailing tags begin when the audio ends at audioEnd: the ID3v1 tag
    /// that ends the file, or a Lyrics3v2 block right before it; -1 when there is none.
    int64_t TrailingTagsStart(int64_t audioEnd);
    /// The frame whose payload holds the first byte of main data of frame `frame`
    /// (`frame` itself when it takes none from the reservoir, or when its header cannot be
    /// read).
    int ReservoirStart(int frame);
    /// Rebuilds the span's first frames (of the entries before `end`) where they reach back
    /// before it.
    void RebuildHead(int end, Mp3PartSpan& span);
    std::wstring GetStringField(tagfile::ID3_Tag& tag, ID3_FrameID frame);
    int GetIntField(tagfile::ID3_Tag& tag, ID3_FrameID frame);
    void FillID3v2Info(tagfile::ID3_Tag& tag);
    void FillID3v1Info(tagfile::ID3_Tag& tag);
    void FillID3v1Tags(tagfile::ID3_Tag& tag, FileInfoStruct& tags);
    void FillID3v2Tags(tagfile::ID3_Tag& tag, FileInfoStruct& tags);
    void SetStringField(tagfile::ID3_Tag& tag, ID3_FrameID frame, std::wstring value,
                        bool forID3v1);

    /// Computes the predecoded data (four decoder threads); called by OpenFile under the lock.
    /// `progress` (may be null) is told, on the calling thread only, every 100 ms while the
    /// threads run and once at their end, how far they have come within the stage its
    /// position is in (the stage's percent from the frames decoded).
    bool RunPredecodeThread(IProgress* progress);

    /// Sets the optimization state of decoder instance 0 for a fine draw request and appends
    /// number consecutive frame numbers from first.
    void CreateDecodeFramesList(std::list<int>& frames, int first, int number, int count);
    /// Cuts the lead-in or trailing frames and the fractions of frames outside the request
    /// off the decoded bytes; size in bytes, fractions in frames.
    void RemoveExtraData(unsigned char* pcm, int& size, int frames, bool leadIn, bool trailing,
                         double headFraction, double tailFraction);

    FileInfoStruct m_FileInfo;
    boost::filesystem::ifstream m_Stream;
    CMP3Info m_Informer;
    PreDecoderMP3* m_pPreDecoder;
    bool m_bPredecode;
    bool m_bTagsRead;  ///< the description holds the file's tags
    boost::recursive_mutex m_Mutex;

    static Mpg123Decoder* m_pMpg123Decoder;
    static int m_nObjectCount;

private:
    // Decoder and predecoder hooks (the decoder-instance and predecode files fill these in).
    /// Construction step: make the shared decoder instance 0 when there is none.
    void AcquireDecoderInstance();
    /// Destruction step: the last controller releases decoder instance 0.
    void ReleaseDecoderInstance();
    /// Construction step: the controller's own predecoder.
    void CreatePreDecoder();
    /// Destruction step: deletes the predecoder.
    void DeletePreDecoder();
    /// OpenFile step: sets the decode step to 1 and returns the predecoded samples present.
    size_t PreparePredecode();
    /// DecodeFrames (reopen: the feed is opened anew first) and FeedFrames.
    static int Decode(unsigned char* out, int outSize, const std::list<int>& frames,
                      bool contiguous, CMP3Info& info, std::istream& stream,
                      Mpg123Decoder* decoder, bool reopen);
};
