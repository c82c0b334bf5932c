// Builds AAC access units bit by bit for the walk's tests (raw_data_block syntax of
// ISO/IEC 14496-3).
#pragma once

#include <cstdint>
#include <vector>

#include "aacgain/AacTables.h"

class AuWriter
{
public:
    AuWriter& Bits(uint32_t value, unsigned n)
    {
        for (unsigned i = n; i-- > 0;)
            Bit((value >> i) & 1);
        return *this;
    }
    AuWriter& Bit(unsigned b)
    {
        if (m_nBits % 8 == 0)
            m_Bytes.push_back(0);
        if (b)
            m_Bytes.back() |= static_cast<uint8_t>(0x80 >> (m_nBits % 8));
        ++m_nBits;
        return *this;
    }
    AuWriter& Align()
    {
        while (m_nBits % 8)
            Bit(0);
        return *this;
    }
    AuWriter& Code(const aactables::HuffCode& c) { return Bits(c.code, c.length); }
    size_t BitCount() const { return m_nBits; }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

    /// An individual_channel_stream with a long window and max_sfb 0 (nothing coded).
    AuWriter& EmptyStream(uint8_t globalGain, bool withIcsInfo = true)
    {
        Bits(globalGain, 8);
        if (withIcsInfo)
            Bits(0, 1).Bits(0, 2).Bits(0, 1).Bits(0, 6).Bits(0, 1);  // reserved, sequence, shape, max_sfb, predictor
        return Bits(0, 3);  // pulse, tns, gain control
    }
    /// A single channel element holding an empty stream.
    AuWriter& EmptySce(uint8_t globalGain) { return Bits(0, 3).Bits(0, 4).EmptyStream(globalGain); }
    /// A fill element without payload.
    AuWriter& EmptyFill() { return Bits(6, 3).Bits(0, 4); }
    AuWriter& End() { return Bits(7, 3).Align(); }

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_nBits = 0;
};
