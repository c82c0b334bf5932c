// Table-driven decoder for one prefix-free Huffman book of ISO/IEC 14496-3.
#pragma once

#include <cstdint>
#include <vector>

#include "aacgain/AacTables.h"
#include "aacgain/BitReader.h"

/// Decodes codeword indices with a two-level lookup table built from a book's codewords.
class HuffmanDecoder
{
public:
    /// Builds the lookup for `count` codewords; false (and an empty decoder) when the book is not
    /// prefix-free or a codeword is longer than 24 bits. Codewords are copied, not kept.
    bool Build(const aactables::HuffCode* codes, int count);

    /// Reads one codeword and returns its index, or -1 when the bits match no codeword (then
    /// nothing is consumed).
    int Decode(BitReader& br) const
    {
        const Entry& e = m_Table[br.Peek(m_nRootBits)];
        if (e.subBits == 0)
        {
            if (e.length == 0)
                return -1;
            br.Skip(e.length);
            return e.value;
        }
        uint32_t bits = br.Peek(m_nRootBits + e.subBits) & ((1u << e.subBits) - 1);
        const Entry& s = m_Table[static_cast<uint32_t>(e.value) + bits];
        if (s.length == 0)
            return -1;
        br.Skip(s.length);
        return s.value;
    }

    bool Empty() const { return m_Table.empty(); }

private:
    struct Entry
    {
        int32_t value;    ///< codeword index, or the first entry of the sub-table
        uint8_t length;   ///< codeword length in bits; 0: no codeword
        uint8_t subBits;  ///< non-zero: a sub-table indexed by this many further bits
    };

    std::vector<Entry> m_Table;
    unsigned m_nRootBits = 0;
};

/// The decoders for the scale-factor book and spectral books 1 to 11, built once on first use.
struct AacHuffmanBooks
{
    /// Per spectral codeword: sign bits that follow it (low bits) and which values escape.
    static constexpr uint8_t kSignBitsMask = 0x0F;
    static constexpr uint8_t kEscapeFirst = 0x10;
    static constexpr uint8_t kEscapeSecond = 0x20;

    HuffmanDecoder scalefactor;
    HuffmanDecoder spectral[12];
    std::vector<uint8_t> codewordInfo[12];  ///< by book and codeword index
    bool ok = false;

    static const AacHuffmanBooks& Get();
};
