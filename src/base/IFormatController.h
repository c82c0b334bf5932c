// Interface of a format controller: reads one source file and copies ranges of it.
#pragma once

#include <ostream>
#include <string>

#include "base/FileInfoStruct.h"
#include "base/GraphSample.h"
#include "base/IProgress.h"

/// Controllers are made, found and destroyed only by the controller manager; everyone else
/// holds plain pointers. All times are ms of source time.
class IFormatController
{
public:
    IFormatController() : m_bModified(false) {}
    virtual ~IFormatController() {}

    /// Opens the file; true when GetFileInfo describes it and the predecoded data exists.
    virtual bool OpenFile(const std::wstring& path, bool predecode, IProgress* progress) = 0;
    virtual void CloseFile() = 0;
    /// Re-reads the file after it changed on disk (MP3); WAV and AAC answer false.
    virtual bool Update() = 0;
    virtual bool IsModified() { return m_bModified; }
    virtual void SetModified(bool modified) { m_bModified = modified; }
    virtual void SetTemp(bool temp) = 0;
    /// Writes the controller's tags back into its file (MP3).
    virtual bool Save() = 0;
    /// The controller's own description, valid while it lives; never freed by callers.
    virtual FileInfoStruct* GetFileInfo() = 0;
    /// Appends (WAV: replaces) the draw data of [fromMs, toMs), one sample per column.
    virtual bool GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns,
                             double msPerColumn) = 0;
    /// Writes [startMs, startMs + lengthMs) at the stream's position in the form the target
    /// describes; false on a read or write failure.
    virtual bool SaveFilePart(int startMs, int lengthMs, std::ostream& out,
                              const FileInfoStruct& target, IProgress* progress) = 0;
    /// The predecoded data, owned by the controller.
    virtual const GraphSampleVector* GetSampleData() = 0;
    /// Milliseconds of source time covered by one element of the predecoded data.
    virtual double GetSampleLength() = 0;
    /// Milliseconds of one frame of the stream, the unit a written range is made of (it
    /// starts and ends at frame boundaries); 0 for a format written to any sample.
    virtual double GetFrameLength() { return 0.0; }
    /// Milliseconds at the start of a written range that its decode spends on the decoder's
    /// start transient (its delay and the frame it overlaps with nothing), where the sound
    /// differs from the source's; 0 for a format that decodes from any sample.
    virtual double GetDecoderDelay() { return 0.0; }
    /// The latest start (ms) of a written range whose decode holds the source's sound from
    /// `ms` on as the source decodes it: its start transient lies before `ms`, wherever in a
    /// frame the start falls (GetDecoderDelay and half a frame before it). May lie before 0.
    virtual double GetCleanStart(double ms) { return ms - GetDecoderDelay() - 0.5 * GetFrameLength(); }
    /// The earliest end (ms) of a written range that holds the source's sound before `ms`
    /// and a whole frame of what follows, wherever in a frame the end falls (one and a half
    /// frames after it). May lie past the source's end.
    virtual double GetCleanEnd(double ms) { return ms + 1.5 * GetFrameLength(); }

protected:
    bool m_bModified;
};
