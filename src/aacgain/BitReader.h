// Most-significant-bit-first reader over the bytes of one AAC access unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// Reads bits from a buffer it does not own. Bits past the end read as 0 and mark the reader
/// as overrun; it never touches a byte outside [data, data + size).
class BitReader
{
public:
    BitReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size), m_nPos(0) {}

    /// The next n bits (0..32) without consuming them; 0 for n = 0.
    uint32_t Peek(unsigned n) const
    {
        if (n == 0)
            return 0;
        uint64_t w = Load64(m_nPos >> 3) << (m_nPos & 7);
        return static_cast<uint32_t>(w >> (64 - n));
    }
    /// Reads n bits (0..32).
    uint32_t Read(unsigned n)
    {
        uint32_t v = Peek(n);
        m_nPos += n;
        return v;
    }
    uint32_t Read1() { return Read(1); }
    void Skip(size_t nBits) { m_nPos += nBits; }
    /// Skips to the next byte boundary (counted from the start of the buffer).
    void ByteAlign() { m_nPos = (m_nPos + 7) & ~static_cast<size_t>(7); }

    /// Bits consumed so far (may exceed the buffer when reads ran past its end).
    size_t Position() const { return m_nPos; }
    size_t SizeBits() const { return m_nSize * 8; }
    /// True once more bits were consumed than the buffer holds.
    bool Overrun() const { return m_nPos > m_nSize * 8; }

private:
    uint64_t Load64(size_t byte) const
    {
        if (byte + 8 <= m_nSize)
        {
            uint64_t w;
            std::memcpy(&w, m_pData + byte, 8);
            return __builtin_bswap64(w);
        }
        uint64_t w = 0;
        for (size_t i = 0; i < 8; ++i)
        {
            w <<= 8;
            if (byte + i < m_nSize)
                w |= m_pData[byte + i];
        }
        return w;
    }

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos;
};
