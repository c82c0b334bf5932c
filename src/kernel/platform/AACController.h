// Format controller of AAC sources (MP4 family files and ADTS streams): description, MP4
// tags, predecoded and draw data, and lossless writing of ranges by movie editing.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/IFormatController.h"

class AACMovie;
class AudioExtractor;

/// Made, opened and destroyed by the controller manager. Written files are always MP4
/// (iTunes M4A), also for an ADTS source. The source's movie (its sample table read once) is
/// kept from one write to the next, as the parts of a split are written one after another,
/// while the file stays the one opened, and released by CloseFile; the source file is never
/// changed, and a write whose target is the source itself is refused.
class AACController : public IFormatController
{
public:
    /// Milliseconds of source time per element of the predecoded data (1024 sample frames
    /// at 44100 Hz).
    static constexpr double kSampleLength = 23.219954648526077;
    /// Samples of one AAC access unit.
    static constexpr int kFrameSamples = 1024;

    AACController();
    ~AACController() override;
    AACController(const AACController&) = delete;
    AACController& operator=(const AACController&) = delete;

    /// Fills the description and its tags. With `predecode` the whole file is decoded into
    /// the predecoded data; without it an MP4 file is described from its sample table alone
    /// (the same Length as a decoding gives; no predecoded data), and a file whose length
    /// does not follow from its table (an ADTS stream, a track of another shape) is decoded
    /// as with `predecode`. `progress` is not used. False when the file cannot be opened or
    /// decoded; the description then keeps its defaults.
    bool OpenFile(const std::wstring& path, bool predecode, IProgress* progress) override;
    /// Releases the source's movie kept from the last write.
    void CloseFile() override;
    bool Update() override { return false; }
    /// An AAC source never gets the temporary flag.
    void SetTemp(bool) override {}
    bool Save() override { return false; }
    FileInfoStruct* GetFileInfo() override { return &m_FileInfo; }
    /// Appends `points` samples covering [fromMs, toMs); msPerPixel is not used.
    bool GetDrawData(int fromMs, int toMs, GraphSampleList& out, int points, double msPerPixel) override;
    /// Writes the source range [startMs, startMs + lengthMs) as a new MP4 file at the
    /// target's FilePath (the stream and the progress sink are not used).
    bool SaveFilePart(int startMs, int lengthMs, std::ostream& out, const FileInfoStruct& target,
                      IProgress* progress) override;
    const GraphSampleVector* GetSampleData() override { return GetSamples(); }
    double GetSampleLength() override { return kSampleLength; }
    /// One access unit (kFrameSamples) at the source's rate: a part is written as whole units.
    double GetFrameLength() override;
    /// The priming of a part's first access unit, which the decoder overlaps with nothing:
    /// one unit.
    double GetDecoderDelay() override { return GetFrameLength(); }

    /// The predecoded data, owned by the controller's extractor.
    const GraphSampleVector* GetSamples() const;
    /// Writes the source without the given ranges (start ms of source time -> length ms; they
    /// do not overlap) as a new MP4 file at `path`.
    bool RemoveFragments(const std::map<int, int>& ranges, const std::wstring& path);
    /// Reads the MP4 tags into the description; a file without them changes nothing.
    void ReadTagsFromFile(const std::wstring& path);

private:
    bool SourceExists() const;
    /// Opens the source as a movie, or takes the one kept from the last write when the time
    /// line that `edit` leaves does not keep the source's start (`fromStart` false), edits
    /// it and writes it flattened to `path`. A kept movie that fails is let go and the write
    /// is made once more on a freshly opened one.
    template <class Edit>
    bool WriteEdited(bool fromStart, const Edit& edit, const std::wstring& path);
    /// The description from the movie's sample table; false when it cannot tell the length.
    bool DescribeFromTable(const std::wstring& path, int64_t size);
    void SetDescription(const std::wstring& path, int64_t size, int lengthMs, int rate, int channels);

    AudioExtractor* m_pExtractor;
    FileInfoStruct m_FileInfo;
    std::unique_ptr<AACMovie> m_pMovie;  ///< the source's movie of the last write, or null
};
