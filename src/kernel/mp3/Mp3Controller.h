// Format controller of MP3 sources: frame table, description, tags and frame-exact copies.
#pragma once

#include <string>

#include <boost/filesystem/fstream.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <id3/globals.h>

#include "base/FileInfoStruct.h"
#include "base/IFormatController.h"
#include "kernel/mp3/CMP3Info.h"

struct Mpg123Decoder;
class PreDecoderMP3;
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

    /// Scans the frame table, fills the description and its tags and, when asked and not
    /// done before, computes the predecoded data. False (stream closed) for a file that does
    /// not open, is not MPEG Layer III, or is 2 GiB or larger.
    bool OpenFile(const std::wstring& path, bool predecode, IProgress* progress) override;
    void CloseFile() override;
    /// Re-scans a file that has grown on disk, keeping the frames already known.
    bool Update() override;
    void SetTemp(bool temp) override;
    /// Writes the description's tags into the file.
    bool Save() override;
    FileInfoStruct* GetFileInfo() override;
    bool GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns,
                     double msPerColumn) override;
    /// Copies the whole frames in which [startMs, startMs + lengthMs) lies, byte for byte,
    /// at out's position; a range reaching the last frame carries the file's tail (an ID3v1
    /// tag) too. False when a stream is closed, the table is empty, a read comes up short
    /// or out fails. The target description is not consulted.
    bool SaveFilePart(int startMs, int lengthMs, std::ostream& out, const FileInfoStruct& target,
                      IProgress* progress) override;
    /// One GraphSample per frame; owned by the predecoder.
    const GraphSampleVector* GetSampleData() override;
    /// FrameDuration times the predecoder's decode step.
    double GetSampleLength() override;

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

protected:
    /// Holds m_Mutex for a scope.
    typedef boost::lock_guard<boost::recursive_mutex> Lock;

    bool FillFileInfo(const std::wstring& path, IProgress* progress);
    std::wstring GetStringField(tagfile::ID3_Tag& tag, ID3_FrameID frame);
    int GetIntField(tagfile::ID3_Tag& tag, ID3_FrameID frame);
    void FillID3v2Info(tagfile::ID3_Tag& tag);
    void FillID3v1Info(tagfile::ID3_Tag& tag);
    void FillID3v1Tags(tagfile::ID3_Tag& tag, FileInfoStruct& tags);
    void FillID3v2Tags(tagfile::ID3_Tag& tag, FileInfoStruct& tags);
    void SetStringField(tagfile::ID3_Tag& tag, ID3_FrameID frame, std::wstring value,
                        bool forID3v1);

    /// Computes the predecoded data (four decoder threads); called by OpenFile under the lock.
    bool RunPredecodeThread(IProgress* progress);

    FileInfoStruct m_FileInfo;
    boost::filesystem::ifstream m_Stream;
    CMP3Info m_Informer;
    PreDecoderMP3* m_pPreDecoder;
    bool m_bPredecode;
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
};
