// MP4 metadata (the iTunes item list of moov/udta/meta/ilst) of AAC files, read and written
// through TagLib.
#pragma once

#include <cstdint>
#include <string>

#include "base/FileInfoStruct.h"

/// The items this system reads and writes:
///   "\xA9nam" Title, "\xA9ART" Artist, "\xA9alb" Album, "\xA9wrt" Composer,
///   "\xA9cmt" Comment, "\xA9gen" GenreString, "\xA9day" Year, "cprt" Copyright,
///   "gnre" GenreIndex (16-bit genre type), "trkn" Track ("n" or "n/N").
/// Paths are wide strings (UTF-8 on disk). No exception leaves these functions.
class MP4Tags
{
public:
    /// Stores each item present in the file into its field of `info` (the values of an item
    /// of several joined by "/"); absent items leave their field as it was. False (and nothing
    /// changed) when the file is not a readable MP4 file.
    static bool Read(const std::wstring& path, FileInfoStruct& info);

    /// Writes the fields of `info` into the file's item list, in the order Album, Artist,
    /// Title, Comment, Year, GenreIndex, GenreString, Composer, Copyright, Track; an empty text
    /// (or a genre type of 0) removes the item; an item that holds the field's text already
    /// (its values joined as Read joins them) is kept with all its values. Other items of the
    /// file are kept. With a source (the file a part was cut from), the source's items come
    /// first (its cover and the rest), but those that describe the whole source (the
    /// free-form values of ID3v2Frames::IsWholeSourceValue: iTunNORM, iTunSMPB, ReplayGain
    /// ...), which come too when the file is the source whole (`wholeSource`). False when the file is not a writable MP4 file or saving fails (also when the saved
    /// file does not hold its boxes whole or its items do not read back as written).
    static bool Write(const std::wstring& path, const FileInfoStruct& info,
                      const std::wstring& source = std::wstring(), bool wholeSource = false);

    /// The 16-bit genre type stored in the file's "gnre" item; false when there is none.
    static bool ReadGenreType(const std::wstring& path, uint16_t& genreType);
};
