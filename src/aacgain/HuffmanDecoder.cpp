// Lookup-table construction for the Huffman books of ISO/IEC 14496-3.
#include "aacgain/HuffmanDecoder.h"

#include <algorithm>

namespace
{
const unsigned kMaxRootBits = 9;
const unsigned kMaxCodeLength = 24;
}  // namespace

bool HuffmanDecoder::Build(const aactables::HuffCode* codes, int count)
{
    m_Table.clear();
    m_nRootBits = 0;
    if (!codes || count <= 0)
        return false;
    unsigned maxLen = 0;
    for (int i = 0; i < count; ++i)
    {
        // Rejects a zero length, a length over 24, and any code with set bits above its length.
        if (codes[i].length == 0 || codes[i].length > kMaxCodeLength ||
            (codes[i].length < 32 && (codes[i].code >> codes[i].length) != 0))
            return false;
        maxLen = std::max<unsigned>(maxLen, codes[i].length);
    }
    // A book whose longest code fits in 9 bits gets a single-level table of 2^maxLen entries with
    // no sub-tables.
    unsigned root = std::min(maxLen, kMaxRootBits);
    std::vector<Entry> table(size_t(1) << root, Entry{0, 0, 0});

    // Longest code below each root prefix, for the sub-table sizes.
    std::vector<uint8_t> longest(table.size(), 0);
    // Each root prefix's sub-table holds 2^(longest - root) entries. For example, with root 9 and
    // a 13-bit longest code under the prefix, the sub-table has 16 entries.
    for (int i = 0; i < count; ++i)
    {
        unsigned len = codes[i].length;
        if (len > root)
        {
            uint32_t prefix = codes[i].code >> (len - root);
            longest[prefix] = static_cast<uint8_t>(std::max<unsigned>(longest[prefix], len));
        }
    }
    const size_t rootSize = table.size();
    for (size_t p = 0; p < rootSize; ++p)
    {
        if (longest[p])
        {
            unsigned sub = longest[p] - root;
            // For a root entry with subBits set, value is the index where its sub-table starts,
            // appended after the root entries.
            table[p].value = static_cast<int32_t>(table.size());
            table[p].subBits = static_cast<uint8_t>(sub);
            table.resize(table.size() + (size_t(1) << sub), Entry{0, 0, 0});
        }
    }

    for (int i = 0; i < count; ++i)
    {
        unsigned len = codes[i].length;
        uint32_t code = codes[i].code;
        size_t first;
        size_t span;
        if (len <= root)
        {
            // A short code fills every root slot that begins with it. For example, a 4-bit code
            // with root 9 fills 32 slots from code << 5. A slot that is already a sub-table head
            // means a longer code shares this prefix.
            first = size_t(code) << (root - len);
            span = size_t(1) << (root - len);
            for (size_t k = first; k < first + span; ++k)
                if (table[k].length || table[k].subBits)
                    return m_Table.clear(), false;  // not prefix-free
        }
        else
        {
            uint32_t prefix = code >> (len - root);
            const Entry& head = table[prefix];
            unsigned sub = head.subBits;
            uint32_t rest = code & ((1u << (len - root)) - 1);
            // The code's remaining bits are the high bits of the sub-table index. For example,
            // with len 11, root 9 and sub 4, the 2 rest bits shift left by 2 and the code fills 4
            // slots.
            first = size_t(head.value) + (size_t(rest) << (sub - (len - root)));
            span = size_t(1) << (sub - (len - root));
        }
        for (size_t k = first; k < first + span; ++k)
        {
            if (table[k].length)
                return m_Table.clear(), false;  // not prefix-free
            table[k].value = i;
            table[k].length = static_cast<uint8_t>(len);
        }
    }
    // The decoder takes the new table only once the whole book has passed, so a failed build
    // leaves it empty.
    m_Table.swap(table);
    m_nRootBits = root;
    return true;
}

const AacHuffmanBooks& AacHuffmanBooks::Get()
{
    static const AacHuffmanBooks books = [] {
        AacHuffmanBooks b;
        b.ok = b.scalefactor.Build(aactables::kScalefactorCodes, aactables::kScalefactorEntries);
        for (int cb = 1; cb <= 11; ++cb)
        {
            const aactables::SpectralBook& book = aactables::kSpectralBooks[cb];
            // Build runs first, so every book is built even after an earlier one has failed, and
            // ok stays false if any build fails.
            b.ok = b.spectral[cb].Build(book.codes, book.entries) && b.ok;
            b.codewordInfo[cb].assign(book.entries, 0);
            for (int index = 0; index < book.entries; ++index)
            {
                // The index's digits in radix base, most significant first, are the values.
                int rest = index;
                uint8_t info = 0;
                // The last digit taken is the most significant, so k == 0 marks the first value.
                // For example, book base 17 with index 275 gives 3 at k=1 and 16 at k=0.
                for (int k = book.dimension - 1; k >= 0; --k)
                {
                    int value = rest % book.base - book.offset;
                    rest /= book.base;
                    // For an unsigned book, each non-zero value is followed by one sign bit,
                    // counted in the low bits of info.
                    if (!book.isSigned && value != 0)
                        ++info;
                    if (book.escape && value == 16)
                        info |= k == 0 ? kEscapeFirst : kEscapeSecond;
                }
                b.codewordInfo[cb][index] = info;
            }
        }
        return b;
    }();
    return books;
}
