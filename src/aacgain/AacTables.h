// The tables of ISO/IEC 14496-3 that the AAC bitstream walk needs (Huffman books, codebook
// parameters, scalefactor band offsets, predictor band limits). Data in AacTables.cpp, written
// by scripts/gen-aac-tables.py.
#pragma once

#include <cstdint>

namespace aactables
{
/// One Huffman codeword: the low `length` bits of `code`, most significant bit first.
struct HuffCode
{
    uint8_t length;
    uint32_t code;
};

/// A spectral Huffman book (codebooks 1 to 11). Codeword `index` stands for `dimension` values,
/// the digits of `index` in radix `base` minus `offset`, most significant digit first.
struct SpectralBook
{
    uint8_t dimension;   ///< 4 (books 1-4) or 2 (books 5-11)
    uint8_t isSigned;    ///< 1: the codeword carries signed values; 0: a sign bit per non-zero value follows
    uint8_t lav;         ///< largest absolute value (16 in book 11: an escape follows)
    uint8_t escape;      ///< 1 for book 11
    uint8_t base;
    uint8_t offset;
    uint16_t entries;    ///< base ^ dimension codewords
    uint8_t maxLength;   ///< longest codeword in bits
    const HuffCode* codes;  ///< `entries` codewords in index order
};

/// Scalefactor band offsets for one frame length and sampling frequency index: numSwb + 1
/// spectral line offsets from 0 to the frame (or short window) length.
struct SwbTable
{
    uint8_t numSwb;
    const uint16_t* offsets;
};

/// Scale-factor book: 121 codewords; codeword i stands for the difference i - 60.
extern const HuffCode* const kScalefactorCodes;
constexpr int kScalefactorEntries = 121;

/// Spectral books by codebook number; entry 0 is empty.
extern const SpectralBook kSpectralBooks[12];

/// Number of low bands that AAC Main prediction covers, by sampling frequency index 0..12.
extern const uint8_t kPredSfbMax[13];
/// Sampling frequency in Hz by index 0..12.
extern const uint32_t kSamplingFrequencies[13];

/// The band table for a frame length (1024, 960, 512, 480; 128 or 120 for one short window)
/// and a sampling frequency index; null when the standard's table is not available.
const SwbTable* SwbTableFor(int frameLength, int samplingFrequencyIndex);
}  // namespace aactables
