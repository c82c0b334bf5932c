// The Xing frame in front of an MP3 output made of variable-bit-rate frames: one MPEG audio
// frame whose payload carries the frame count, the byte count and a 100-entry seek table of
// the audio that follows. It is counted in advance from the fragment list and the sources'
// frame tables, so that the output is written once, front to back.
#pragma once

#include <fstream>
#include <list>
#include <vector>

#include "base/AudioFragment.h"

class IFormatController;
class Mp3Controller;

/// What one fragment of an MP3 source contributes to the output: exactly the frames and the
/// bytes that Mp3Controller::SaveFilePart writes for it.
struct XingFragmentRange
{
    int FirstFrame = 0;   ///< index of the first frame written
    int Frames = 0;       ///< frames written (0: the fragment writes nothing)
    int FirstByte = 0;    ///< source offset of the first byte written
    int WrittenEnd = 0;   ///< FirstByte plus the bytes written (trailing tags included)
    int AudioEnd = 0;     ///< FirstByte plus the bytes of the frames written
};

/// The range of one fragment. False (a bad range) when the controller is missing or not an
/// MP3 controller, its frame table is empty, or the offsets run backwards.
bool GetXingFragmentRange(const AudioFragment& fragment, XingFragmentRange& range);

/// Audio bytes and frames of the whole fragment list as written after the Xing frame. Bytes
/// run from the first frame written to the end of the last one (a tag behind the last frame
/// is not audio). False when a fragment's range is bad.
bool CalculateSizeAndFramesCount(const std::vector<AudioFragment>& fragments, int& bytes, int& frames);

/// Byte offset of output frame n from the start of the audio; the total for n past the end;
/// -1 on failure.
int GetFrameOffset(const std::vector<AudioFragment>& fragments, int n);

/// Entries 1 to 99 of the seek table (100 bytes; entry 0 is left as it is). With no frames
/// or no bytes (a part shorter than one frame) the table stays as it is. False for a null
/// table or a bad range.
bool FillSeekTable(const std::vector<AudioFragment>& fragments, int bytes, int frames, char* table);

/// Whether the frames that the MP3 fragments write differ in bit rate although no source has
/// a variable one: a part's rebuilt first frame took another bit rate, or sources of
/// different constant rates are joined.
bool RatesDiffer(const std::vector<AudioFragment>& fragments);

/// Writes the complete Xing frame for the fragment list at the stream's current position,
/// after the first fragment's source. False, with nothing written, when the stream is not
/// open, the list is empty, a range is bad or the source has no usable header.
bool CreateXing(std::fstream& out, const std::vector<AudioFragment>& fragments);

/// The shared writer: bytes and frames of the audio that follows, the 100-byte table, and
/// the source whose first usable header lends the version, sample rate, channel mode and
/// flag bits; the frame has its own header (no CRC, no padding) at the lowest bit rate whose
/// frame holds the Xing payload. The byte count written is bytes plus its own length.
bool CreateXing(std::fstream& out, int bytes, int frames, const char* table, Mp3Controller* templateSource);

/// Whole-file list form: each controller stands for its whole source file, in output order.
/// Counted as the fragment-list form counts fragments that cover whole sources.
bool CreateXing(std::fstream& out, std::list<IFormatController*>& files);
int CalculateSize(std::list<IFormatController*>& files);
int CalculateFramesCount(std::list<IFormatController*>& files);
int GetFrameOffset(std::list<IFormatController*>& files, int n);
bool FillSeekTable(std::list<IFormatController*>& files, int bytes, int frames, char* table);

/// Offset of the "Xing" tag inside the frame (header plus Layer III side information,
/// ISO/IEC 11172-3 and 13818-3): 36/21 for MPEG-1 stereo/mono, 21/13 for MPEG-2 and 2.5.
int XingTagOffset(int mpegVersionNum, int channelCount);

/// Length in bytes of the Layer III frame that starts with these 4 header bytes; -1 when the
/// header is not a usable Layer III header.
int Mp3FrameLength(const unsigned char* header);
