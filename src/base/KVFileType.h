// File-type codes; the same numbers fill FileInfoStruct::FileType.
#pragma once

enum KVFileType
{
    FileTypeWAV = 0,   ///< RIFF WAVE file
    FileTypeMP3 = 1,   ///< MPEG audio
    FileTypeCUE = 2,   ///< CUE sheet; only the extension test returns it, never stored
    FileTypeAAC = 3,   ///< AAC in an MP4 file
    FileTypeOther = 4  ///< not recognised; the default and the type of a new empty document
};
