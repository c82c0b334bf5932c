// A read-only map of a whole file that survives the file shrinking under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/FileDescriptor.h"

/// Maps a regular file read-only, as it is at the time of the map. Where the file shrinks
/// while mapped, a read of a page past its new end would raise SIGBUS; instead, a
/// process-wide SIGBUS handler (installed with the first map, passing every other fault to
/// the handler before it) puts zero pages in place of the map's vanished rest and marks the
/// map as no longer intact, and the read goes on seeing zeros. A map belongs to one thread
/// at a time. At most kMaxLiveMaps maps are live at once; a map beyond them is refused.
class MappedFile
{
public:
    /// Maps the file at `path` (UTF-8); Data() is null when it cannot be mapped (it does
    /// not open, is no regular file, is empty, or is `maxSize` bytes or larger).
    MappedFile(const std::string& path, uint64_t maxSize);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    /// The file's bytes, null when unmapped.
    const unsigned char* Data() const { return m_pData; }
    /// Bytes mapped: the file's size at the time of the map, 0 when unmapped.
    size_t Size() const { return m_nSize; }
    /// Whether every byte read through the map was the file's: no page had vanished, and the
    /// file is still at least as long as the map (its size is read again).
    bool Intact() const;
    /// For a reader going through the file from start to end, now at offset `at`: maps the
    /// pages of the next few megabytes in one go (instead of a fault every few pages) and
    /// lets go of those more than a megabyte behind, so that the map holds a few megabytes
    /// of the file in memory however long it is. Pages let go of are read again if needed.
    void Focus(size_t at);

    /// Maps that can be live at once.
    static const int kMaxLiveMaps = 64;

private:
    const unsigned char* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nReadyEnd = 0;  ///< Focus has mapped the pages up to here
    size_t m_nLetGo = 0;     ///< Focus has let go of the pages below here
    FileDescriptor m_Fd;
    int m_nSlot = -1;  ///< entry of the handler's table, -1 when none
};
