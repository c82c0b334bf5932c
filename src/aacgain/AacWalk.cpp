// The AAC bitstream walk after the syntax of ISO/IEC 14496-3, subpart 4 (raw_data_block,
// the channel elements, individual_channel_stream, section, scale-factor and spectral data,
// fill, data stream and program configuration elements). Spectral data is only stepped over
// through its Huffman codewords; nothing is dequantised.
#include "aacgain/AacWalk.h"

#include <algorithm>
#include <cstring>

#include "aacgain/BitReader.h"
#include "aacgain/GainData.h"
#include "aacgain/HuffmanDecoder.h"

// When set, RecordGain appends one GainLocation per non-zero global_gain read, tagged with this
// object's sample_id. When null, the walk records nothing.
GainData* theGainData = nullptr;

namespace
{
// The 3-bit id_syn_ele values that RawDataBlock reads in streams that are not error resilient.
// ID_END closes the raw_data_block.
enum ElementId
{
    ID_SCE = 0,
    ID_CPE = 1,
    ID_CCE = 2,
    ID_LFE = 3,
    ID_DSE = 4,
    ID_PCE = 5,
    ID_FIL = 6,
    ID_END = 7,
};

// Of these, only EIGHT_SHORT_SEQUENCE changes the layout: 8 windows, window grouping, the short
// band table and 3-bit section lengths.
enum WindowSequence
{
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3,
};

// Section codebook numbers with a special meaning. 0 carries no spectral data, 12 is rejected, 13
// is noise and 14/15 are intensity. Values 16 and up (virtual codebooks, read only with section
// data resilience) are decoded with book 11.
const int ZERO_HCB = 0;
const int ESC_HCB = 11;
const int RESERVED_HCB = 12;
const int NOISE_HCB = 13;
const int INTENSITY_HCB2 = 14;
const int INTENSITY_HCB = 15;

// extension_type values of a fill payload. The two SBR types are recognised by FillElement with a
// peek before any payload is parsed.
const int EXT_FILL_DATA = 1;
const int EXT_DATA_ELEMENT = 2;
const int EXT_DYNAMIC_RANGE = 11;
const int EXT_SBR_DATA = 13;
const int EXT_SBR_DATA_CRC = 14;
const int ANC_DATA = 0;

// LTP carries at most this many ltp_long_used flags, however large maxSfb is.
const int kMaxLtpSfb = 40;
const int kMaxSfbLong = 51;
// Short windows give at most 8 * 15 = 120 band slots, which bounds both a section's end and the
// number of sections per group.
const int kMaxSfbShort = 8 * 15;  // bands over all short windows, the limit for sections

/// ics_info() and what follows from it.
struct IcsInfo
{
    uint8_t windowSequence = 0;
    uint8_t windowShape = 0;
    uint8_t maxSfb = 0;
    // Set to 8 for short windows and 1 otherwise. SpectralData multiplies band widths by the group
    // lengths.
    uint8_t numWindows = 1;
    uint8_t numWindowGroups = 1;
    // Filled from scale_factor_grouping. The group lengths sum to numWindows.
    uint8_t windowGroupLength[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t predictorDataPresent = 0;
    // Points at the decoder's long or short band table. It is non-null after IcsInfoParse returns
    // 0.
    const aactables::SwbTable* swb = nullptr;
};

/// One channel stream's per-band codebooks.
struct ChannelStream
{
    IcsInfo ics;
    // Codebook per window group and band. SectionData writes every band below maxSfb before
    // returning 0, and the readers never index past maxSfb, so the array needs no initialisation.
    uint8_t sfbCb[8][64];
    bool noiseUsed = false;
    bool intensityUsed = false;
    bool pulsePresent = false;
    uint8_t pulseStartSfb = 0;
    uint8_t numberPulse = 0;
    uint8_t pulseOffset[4] = {};
    bool tnsPresent = false;
    // Bit counts read ahead of the data they describe. IndividualChannelStream skips that many
    // bits once the remaining side data is read.
    uint16_t lengthOfRvlcSf = 0;
    uint16_t lengthOfRvlcEscapes = 0;
    uint16_t lengthOfReorderedSpectralData = 0;
};

/// Per-access-unit walk state.
struct Walk
{
    AacDecoder* dec;
    AacFrameInfo* info;
    BitReader* br;
    const AacHuffmanBooks* books;
    // Channels and elements counted so far in this access unit. `elements` is the index into the
    // decoder's per-element arrays, which persist across frames.
    int channels = 0;
    int elements = 0;
    // Set when a running scale factor leaves 0..255. aacgainDecode reports it only if no other
    // error occurred.
    bool scalefactorOutOfRange = false;
};

// Object types from kErObjectStart up are error resilient. They carry no element ids and place LTP
// and TNS data differently.
bool IsEr(const Walk& w) { return w.dec->config.objectType >= kErObjectStart; }

// ---- ics_info, ltp_data, tns_data -----------------------------------------------------------

unsigned char LtpData(Walk& w, const IcsInfo& ics)
{
    BitReader& br = *w.br;
    uint32_t lag;
    if (w.dec->config.objectType == kObjectLowDelay)
    {
        // Low delay sends a presence flag and a 10-bit lag; an absent lag counts as 0.
        lag = br.Read1() ? br.Read(10) : 0;
    }
    else
    {
        lag = br.Read(11);
    }
    // The bound is twice the frame length. With 960-sample frames, an 11-bit lag of 1921..2047
    // fails. In low delay with 480 samples, 10-bit lags of 961..1023 fail.
    if (lag > 2u * w.dec->frameLength)
        return kErrLtpLag;
    br.Read(3);  // ltp_coef
    if (ics.windowSequence == EIGHT_SHORT_SEQUENCE)
    {
        for (int win = 0; win < 8; ++win)
        {
            if (br.Read1())  // ltp_short_used
            {
                if (br.Read1())  // ltp_short_lag_present
                    br.Read(4);
            }
        }
    }
    else
    {
        // Long windows carry one ltp_long_used flag per band, up to min(maxSfb, 40).
        int n = std::min<int>(ics.maxSfb, kMaxLtpSfb);
        br.Skip(n);  // ltp_long_used
    }
    return 0;
}

void TnsData(Walk& w, const IcsInfo& ics)
{
    BitReader& br = *w.br;
    bool shortWin = ics.windowSequence == EIGHT_SHORT_SEQUENCE;
    for (int win = 0; win < ics.numWindows; ++win)
    {
        // Field widths shrink for short windows: 1-bit n_filt, 4-bit length, 3-bit order. coef_res
        // is read only when a window has filters.
        unsigned nFilt = br.Read(shortWin ? 1 : 2);
        if (nFilt == 0)
            continue;
        unsigned coefRes = br.Read1();
        for (unsigned f = 0; f < nFilt; ++f)
        {
            br.Read(shortWin ? 4 : 6);  // length
            unsigned order = br.Read(shortWin ? 3 : 5);
            if (order == 0)
                continue;
            br.Read1();  // direction
            unsigned compress = br.Read1();
            // Each coefficient takes coef_res + 3 - coef_compress bits. For example, coef_res 1,
            // compress 0 and order 7 skip 28 bits.
            br.Skip(size_t(order) * (coefRes + 3 - compress));
        }
    }
}

unsigned char IcsInfoParse(Walk& w, IcsInfo& ics, bool commonWindow)
{
    BitReader& br = *w.br;
    const AacDecoder& dec = *w.dec;
    // The reserved bit must be 0.
    if (br.Read1())  // ics_reserved_bit
        return kErrNotAllowed;
    ics.windowSequence = static_cast<uint8_t>(br.Read(2));
    ics.windowShape = static_cast<uint8_t>(br.Read1());
    if (dec.config.objectType == kObjectLowDelay && ics.windowSequence != ONLY_LONG_SEQUENCE)
        return kErrNotAllowed;
    if (ics.windowSequence == EIGHT_SHORT_SEQUENCE)
    {
        ics.maxSfb = static_cast<uint8_t>(br.Read(4));
        // Each of the 7 grouping bits, most significant first, either extends the current group
        // (1) or opens a new one (0). For example, 1100110 gives group lengths 3, 1, 3, 1.
        unsigned grouping = br.Read(7);
        ics.numWindows = 8;
        ics.numWindowGroups = 1;
        ics.windowGroupLength[0] = 1;
        for (int i = 0; i < 7; ++i)
        {
            if (grouping & (1u << (6 - i)))
            {
                ics.windowGroupLength[ics.numWindowGroups - 1]++;
            }
            else
            {
                ics.windowGroupLength[ics.numWindowGroups] = 1;
                ics.numWindowGroups++;
            }
        }
        // Low delay has no short table, but short sequences were already rejected for it above.
        ics.swb = dec.swbShort;
    }
    else
    {
        ics.maxSfb = static_cast<uint8_t>(br.Read(6));
        ics.numWindows = 1;
        ics.numWindowGroups = 1;
        ics.windowGroupLength[0] = 1;
        ics.swb = dec.swbLong;
    }
    if (!ics.swb)
        return kErrNotAllowed;
    // kErrBands covers maxSfb values above the band count of the chosen table.
    if (ics.maxSfb > ics.swb->numSwb)
        return kErrBands;

    // Prediction and LTP data exist only for long window sequences.
    if (ics.windowSequence != EIGHT_SHORT_SEQUENCE)
    {
        ics.predictorDataPresent = static_cast<uint8_t>(br.Read1());
        if (ics.predictorDataPresent)
        {
            int ot = dec.config.objectType;
            if (ot == kObjectMain)
            {
                if (br.Read1())  // predictor_reset
                    br.Read(5);  // predictor_reset_group_number
                int sfIndex = dec.config.samplingFrequencyIndex;
                // Sampling frequency indices above 12 get no prediction_used flags.
                int limit = sfIndex <= 12 ? aactables::kPredSfbMax[sfIndex] : 0;
                br.Skip(std::min<int>(ics.maxSfb, limit));  // prediction_used
            }
            else
            {
                // Non-ER LTP is read for the first channel here. Under a common window, a second
                // flag and LTP block follow for the second channel.
                if (ot < kErObjectStart)
                {
                    if (br.Read1())  // ltp_data_present
                    {
                        if (unsigned char e = LtpData(w, ics))
                            return e;
                    }
                    if (commonWindow && br.Read1())
                    {
                        if (unsigned char e = LtpData(w, ics))
                            return e;
                    }
                }
                // Error-resilient streams without a common window carry their single LTP block
                // here. With a common window, ChannelPairElement reads it instead.
                if (!commonWindow && ot >= kErObjectStart)
                {
                    if (br.Read1())
                        LtpData(w, ics);
                }
            }
        }
    }
    return 0;
}

// ---- section, scale-factor and spectral data ----------------------------------------------

unsigned char SectionData(Walk& w, ChannelStream& cs)
{
    BitReader& br = *w.br;
    const IcsInfo& ics = cs.ics;
    bool resilience = w.dec->config.sectionDataResilience != 0;
    // With section data resilience, codebooks take 5 bits so that virtual codebooks 16..31 fit.
    unsigned cbBits = resilience ? 5 : 4;
    unsigned lenBits = ics.windowSequence == EIGHT_SHORT_SEQUENCE ? 3 : 5;
    // An increment equal to the escape value (7 short, 31 long) adds that value and another
    // increment follows. For example, long windows reading 31 then 4 give a length of 35.
    uint32_t escVal = (1u << lenBits) - 1;
    int limit = ics.windowSequence == EIGHT_SHORT_SEQUENCE ? kMaxSfbShort : kMaxSfbLong;
    for (int g = 0; g < ics.numWindowGroups; ++g)
    {
        int k = 0;
        int sections = 0;
        while (k < ics.maxSfb)
        {
            // The loop stops at the first overrun rather than keep building sections from an
            // exhausted reader.
            if (br.Overrun())
                return kErrBitReader;
            int cb = static_cast<int>(br.Read(cbBits));
            if (cb == RESERVED_HCB)
                return kErrNotAllowed;
            if (cb == NOISE_HCB)
                cs.noiseUsed = true;
            if (cb == INTENSITY_HCB || cb == INTENSITY_HCB2)
                cs.intensityUsed = true;
            int len = 0;
            // Under resilience, book 11 and the virtual books always cover exactly one band and
            // have no length field.
            if (resilience && (cb == ESC_HCB || cb >= 16))
            {
                len = 1;
            }
            else
            {
                uint32_t incr;
                while ((incr = br.Read(lenBits)) == escVal)
                {
                    len += static_cast<int>(escVal);
                    if (br.Overrun())
                        return kErrBitReader;
                }
                len += static_cast<int>(incr);
            }
            // The sections count also bounds a run of zero-length sections, which would not
            // advance k.
            if (k + len > limit || sections >= limit)
                return kErrIndexRange;
            // A section may not reach past maxSfb.
            if (k + len > ics.maxSfb)
                return kErrNotAllowed;
            for (int sfb = k; sfb < k + len; ++sfb)
                cs.sfbCb[g][sfb] = static_cast<uint8_t>(cb);
            k += len;
            ++sections;
        }
    }
    return 0;
}

unsigned char ScaleFactorData(Walk& w, ChannelStream& cs, int globalGain)
{
    BitReader& br = *w.br;
    const IcsInfo& ics = cs.ics;
    if (w.dec->config.scalefactorDataResilience)
    {
        // reversible_scale_factor_data(): the header now, the codewords are stepped over by
        // their length after the remaining side data.
        br.Read1();    // sf_concealment
        br.Read(8);    // rev_global_gain
        // The RVLC length is in bits: 11-bit field for short windows, 9-bit for long.
        int length = static_cast<int>(br.Read(ics.windowSequence == EIGHT_SHORT_SEQUENCE ? 11 : 9));
        if (cs.noiseUsed)
        {
            br.Read(9);  // dpcm_noise_nrg
            // The 9-bit noise energy is counted inside that length, so it is taken off. A length
            // below 9 is an error.
            length -= 9;
            if (length < 0)
                return kErrRvlc;
        }
        // Kept so IndividualChannelStream can skip the codewords after pulse and TNS data.
        cs.lengthOfRvlcSf = static_cast<uint16_t>(length);
        if (br.Read1())  // sf_escapes_present
            cs.lengthOfRvlcEscapes = static_cast<uint16_t>(br.Read(8));
        if (cs.noiseUsed)
            br.Read(9);  // dpcm_noise_last_position
        return 0;
    }

    const HuffmanDecoder& sf = w.books->scalefactor;
    // Only the scale factors' range matters here; the noise energies and intensity positions
    // are stepped over by their codewords.
    int scaleFactor = globalGain;
    bool noisePcm = true;
    for (int g = 0; g < ics.numWindowGroups; ++g)
    {
        for (int sfb = 0; sfb < ics.maxSfb; ++sfb)
        {
            int cb = cs.sfbCb[g][sfb];
            if (cb == ZERO_HCB)
                continue;
            // The first noise band's energy is sent as a 9-bit value. Later noise bands use the
            // Huffman book like the others.
            if (cb == NOISE_HCB && noisePcm)
            {
                noisePcm = false;
                br.Read(9);  // the first noise energy, as a 9-bit value
                continue;
            }
            int code = sf.Decode(br);
            if (code < 0)
                return kErrScalefactorHuffman;
            // Intensity positions and noise energies are decoded only to keep the bit position;
            // they do not change the scale factor.
            if (cb != INTENSITY_HCB && cb != INTENSITY_HCB2 && cb != NOISE_HCB)
            {
                scaleFactor += code - 60;
                // Out of range: recorded, and the walk goes on (the bits stay in step).
                if (scaleFactor < 0 || scaleFactor > 255)
                    w.scalefactorOutOfRange = true;
            }
        }
        if (br.Overrun())
            return kErrBitReader;
    }
    return 0;
}

unsigned char SkipEscape(BitReader& br)
{
    // The escape prefix is n one-bits and a zero, then n + 4 bits follow. For example, 110 is
    // followed by 6 bits. More than 8 ones is an error, so at most 12 bits follow.
    unsigned n = 0;
    while (br.Read1())
    {
        if (++n > 8)
            return kErrHuffman;
    }
    br.Skip(n + 4);
    return 0;
}

unsigned char SpectralData(Walk& w, const ChannelStream& cs)
{
    BitReader& br = *w.br;
    const IcsInfo& ics = cs.ics;
    const AacHuffmanBooks& books = *w.books;
    const uint16_t* offsets = ics.swb->offsets;
    for (int g = 0; g < ics.numWindowGroups; ++g)
    {
        int groupLen = ics.windowGroupLength[g];
        for (int sfb = 0; sfb < ics.maxSfb; ++sfb)
        {
            int cb = cs.sfbCb[g][sfb];
            if (cb == ZERO_HCB || cb == NOISE_HCB || cb == INTENSITY_HCB || cb == INTENSITY_HCB2)
                continue;
            // Virtual codebooks 16 and up are decoded with book 11.
            int book = cb >= 16 ? ESC_HCB : cb;  // virtual codebooks use book 11
            const aactables::SpectralBook& sb = aactables::kSpectralBooks[book];
            const HuffmanDecoder& hd = books.spectral[book];
            // Per codeword index, this holds precomputed flags: the count of sign bits (one per
            // non-zero value) and whether the first and second values are escapes.
            const uint8_t* info = books.codewordInfo[book].data();
            // The lines of a band across its window group. For example, 3 grouped short windows
            // and a band 4 lines wide give 12 lines: 3 codewords in a 4-value book, 6 in a 2-value
            // book.
            int lines = groupLen * (offsets[sfb + 1] - offsets[sfb]);
            int codewords = lines / sb.dimension;
            for (int i = 0; i < codewords; ++i)
            {
                int idx = hd.Decode(br);
                if (idx < 0)
                    return kErrHuffman;
                uint8_t ci = info[idx];
                br.Skip(ci & AacHuffmanBooks::kSignBitsMask);  // one sign bit per non-zero value
                if (ci & AacHuffmanBooks::kEscapeFirst)
                {
                    if (unsigned char e = SkipEscape(br))
                        return e;
                }
                if (ci & AacHuffmanBooks::kEscapeSecond)
                {
                    if (unsigned char e = SkipEscape(br))
                        return e;
                }
            }
            if (br.Overrun())
                return kErrBitReader;
        }
    }
    return 0;
}

// ---- individual_channel_stream ------------------------------------------------------------

void RecordGain(const BitReader& br, uint8_t globalGain)
{
    // A gain of 0 is not recorded.
    if (!theGainData || globalGain == 0)
        return;
    // Called right after the 8-bit read, so this is the first bit of global_gain.
    size_t start = br.Position() - 8;
    GainLocation loc;
    loc.sample_id = theGainData->sample_id;
    loc.byte_offset = static_cast<uint32_t>(start / 8);
    // lead_bits is how many gain bits fall in the first byte. For example, a start at bit 19 gives
    // byte 2 and 5 lead bits (the other 3 are in byte 3). An aligned start gives 0.
    loc.lead_bits = static_cast<uint8_t>(start % 8 == 0 ? 0 : 8 - start % 8);
    loc.global_gain = globalGain;
    theGainData->gain_list.push_back(loc);
}

unsigned char IndividualChannelStream(Walk& w, ChannelStream& cs, bool commonWindow)
{
    BitReader& br = *w.br;
    const AacDecoder& dec = *w.dec;
    uint8_t globalGain = static_cast<uint8_t>(br.Read(8));
    // The gain is recorded only when its 8 bits were actually available.
    if (!br.Overrun())
        RecordGain(br, globalGain);

    // Under a common window, the caller has already parsed ics_info into cs.ics.
    if (!commonWindow)
    {
        if (unsigned char e = IcsInfoParse(w, cs.ics, false))
            return e;
    }
    if (unsigned char e = SectionData(w, cs))
        return e;
    if (unsigned char e = ScaleFactorData(w, cs, globalGain))
        return e;

    const IcsInfo& ics = cs.ics;
    cs.pulsePresent = br.Read1() != 0;
    if (cs.pulsePresent)
    {
        cs.numberPulse = static_cast<uint8_t>(br.Read(2));
        cs.pulseStartSfb = static_cast<uint8_t>(br.Read(6));
        // pulse_start_sfb must not exceed the band count. The offsets are checked against the
        // frame length only after the spectral data.
        if (cs.pulseStartSfb > ics.swb->numSwb)
            return kErrBands;
        for (int i = 0; i <= cs.numberPulse; ++i)
        {
            cs.pulseOffset[i] = static_cast<uint8_t>(br.Read(5));
            br.Read(4);  // pulse_amp
        }
    }
    cs.tnsPresent = br.Read1() != 0;
    // Non-ER streams carry TNS here. ER streams carry it after the RVLC data, in the step further
    // down.
    if (cs.tnsPresent && dec.config.objectType < kErObjectStart)
        TnsData(w, ics);
    // Gain control (AAC SSR) is not handled and ends the walk.
    if (br.Read1())  // gain_control_data_present
        return kErrGainControl;

    if (dec.config.spectralDataResilience)
    {
        uint32_t len = br.Read(14);
        // The reordered spectral data length is capped at 6144 bits for channel configuration 2
        // and at 12288 otherwise.
        uint32_t cap = dec.config.channelConfiguration == 2 ? 6144 : 12288;
        cs.lengthOfReorderedSpectralData = static_cast<uint16_t>(std::min(len, cap));
        br.Read(6);  // length_of_longest_codeword
    }
    if (dec.config.scalefactorDataResilience)
    {
        // These skips step over the RVLC codewords whose lengths ScaleFactorData stored.
        br.Skip(cs.lengthOfRvlcSf);
        br.Skip(cs.lengthOfRvlcEscapes);
    }
    if (cs.tnsPresent && dec.config.objectType >= kErObjectStart)
        TnsData(w, ics);

    if (dec.config.spectralDataResilience)
    {
        br.Skip(cs.lengthOfReorderedSpectralData);  // reordered_spectral_data()
    }
    else if (unsigned char e = SpectralData(w, cs))
    {
        return e;
    }
    if (br.Overrun())
        return kErrBitReader;

    if (cs.pulsePresent)
    {
        // Pulses are rejected for short windows.
        if (ics.windowSequence == EIGHT_SHORT_SEQUENCE)
            return kErrPulseInShort;
        int k = ics.swb->offsets[std::min<int>(cs.pulseStartSfb, ics.swb->numSwb)];
        for (int i = 0; i <= cs.numberPulse; ++i)
        {
            k += cs.pulseOffset[i];
            if (k >= dec.frameLength)
                return kErrIndexRange;
        }
    }
    return 0;
}

// ---- fill, data stream and program configuration elements ---------------------------------

int ExcludedChannels(BitReader& br)
{
    // Returns bytes consumed. The first 7-bit mask and its continuation flag make one byte, as
    // does each further mask.
    int n = 1;
    br.Skip(7);  // exclude_mask
    while (br.Read1())  // additional_excluded_chns
    {
        br.Skip(7);
        ++n;
        if (br.Overrun())
            break;
    }
    return n;
}

int DynamicRangeInfo(BitReader& br)
{
    // n counts the bytes of dynamic_range_info for the fill count.
    int n = 1;
    int bands = 1;
    if (br.Read1())  // pce_tag_present
    {
        br.Read(4);  // pce_instance_tag
        br.Read(4);  // drc_tag_reserved_bits
        ++n;
    }
    if (br.Read1())  // excluded_chns_present
        n += ExcludedChannels(br);
    if (br.Read1())  // drc_bands_present
    {
        // Bands start at 1 and grow by drc_band_incr. For example, incr 3 gives 4 band tops and 4
        // gain bytes.
        bands += static_cast<int>(br.Read(4));  // drc_band_incr
        br.Read(4);                              // drc_interpolation_scheme
        ++n;
        for (int i = 0; i < bands; ++i)
        {
            br.Read(8);  // drc_band_top
            ++n;
        }
    }
    if (br.Read1())  // prog_ref_level_present
    {
        br.Read(7);
        br.Read1();
        ++n;
    }
    for (int i = 0; i < bands; ++i)
    {
        br.Read1();  // dyn_rng_sgn
        br.Read(7);  // dyn_rng_ctl
        ++n;
    }
    return n;
}

// Returns the bytes it used, which FillElement takes off the remaining count.
int ExtensionPayload(BitReader& br, int count)
{
    int type = static_cast<int>(br.Read(4));
    switch (type)
    {
    case EXT_DYNAMIC_RANGE:
        return DynamicRangeInfo(br);
    case EXT_FILL_DATA:
        br.Read(4);  // fill_nibble
        // The type and fill_nibble make one byte; the other count - 1 bytes are fill.
        br.Skip(size_t(8) * static_cast<size_t>(count - 1));
        return count;
    case EXT_DATA_ELEMENT:
    {
        int version = static_cast<int>(br.Read(4));
        if (version == ANC_DATA)
        {
            int loops = 0;
            int length = 0;
            uint32_t part;
            do
            {
                part = br.Read(8);
                length += static_cast<int>(part);
                ++loops;
            } while (part == 255 && !br.Overrun());
            br.Skip(size_t(8) * static_cast<size_t>(length));
            // Lengths of 255 continue. For example, 255 then 10 give 265 data bytes plus 2 length
            // bytes plus the byte holding type and version: 268.
            return length + loops + 1;
        }
        br.Skip(size_t(8) * static_cast<size_t>(count - 1));
        return count;
    }
    default:
        // For unknown types, the 4 bits after the type and count - 1 further bytes make up the
        // rest of the payload.
        br.Skip(4 + size_t(8) * static_cast<size_t>(count - 1));
        return count;
    }
}

/// fill_element(); owner is the index of the single channel element it belongs to, or -1.
unsigned char FillElement(Walk& w, int owner)
{
    BitReader& br = *w.br;
    // A count of 15 adds an 8-bit escape minus 1. For example, 15 with escape 20 gives 34 bytes.
    int count = static_cast<int>(br.Read(4));
    if (count == 15)
        count += static_cast<int>(br.Read(8)) - 1;
    if (count <= 0)
        return 0;
    // The type is only peeked, so the SBR skip of count bytes also covers the type nibble.
    unsigned type = br.Peek(4);
    if (type == EXT_SBR_DATA || type == EXT_SBR_DATA_CRC)
    {
        // SBR data is valid only directly after a single channel element, which passes its index.
        if (owner < 0)
            return kErrSbrFill;
        w.dec->elementSbr[owner] = true;
        br.Skip(size_t(8) * static_cast<size_t>(count));  // the SBR payload, by its count
        return 0;
    }
    // Payloads are parsed until the count is used up or the reader overruns.
    while (count > 0 && !br.Overrun())
        count -= ExtensionPayload(br, count);
    return 0;
}

void DataStreamElement(BitReader& br)
{
    br.Read(4);  // element_instance_tag
    bool align = br.Read1() != 0;
    uint32_t count = br.Read(8);
    // A count of 255 adds a second byte, for up to 510 bytes.
    if (count == 255)
        count += br.Read(8);
    // Alignment is relative to the start of the buffer the reader was given.
    if (align)
        br.ByteAlign();
    br.Skip(size_t(8) * count);
}

void ProgramConfigElement(BitReader& br)
{
    br.Read(4);  // element_instance_tag
    br.Read(2);  // object_type
    br.Read(4);  // sampling_frequency_index
    unsigned front = br.Read(4);
    unsigned side = br.Read(4);
    unsigned back = br.Read(4);
    unsigned lfe = br.Read(2);
    unsigned assoc = br.Read(3);
    unsigned cc = br.Read(4);
    if (br.Read1())  // mono_mixdown_present
        br.Read(4);
    if (br.Read1())  // stereo_mixdown_present
        br.Read(4);
    if (br.Read1())  // matrix_mixdown_idx_present
        br.Read(3);  // matrix_mixdown_idx, pseudo_surround_enable
    // Front, side and back entries take 5 bits each (is_cpe and a 4-bit tag). LFE and associated
    // data entries take 4 bits, and coupling entries take 5 bits.
    br.Skip(5 * size_t(front + side + back));  // is_cpe + tag_select
    br.Skip(4 * size_t(lfe + assoc));
    br.Skip(5 * size_t(cc));  // cc_element_is_ind_sw + tag_select
    // The comment field starts on a byte boundary.
    br.ByteAlign();
    uint32_t comment = br.Read(8);
    br.Skip(8 * size_t(comment));
}

// ---- channel elements ----------------------------------------------------------------------

unsigned char SingleChannelElement(Walk& w, int id)
{
    BitReader& br = *w.br;
    AacDecoder& dec = *w.dec;
    // A single channel element needs one free channel and one free element slot.
    if (w.channels >= kMaxChannels)
        return kErrChannels;
    if (w.elements >= kMaxSyntaxElements)
        return kErrElements;
    int index = w.elements;
    // The element id is recorded at this slot before the stream is parsed.
    dec.elementId[index] = static_cast<uint8_t>(id);

    br.Read(4);  // element_instance_tag
    ChannelStream cs;
    if (unsigned char e = IndividualChannelStream(w, cs, false))
        return e;
    // Intensity codebooks are rejected in a single channel element.
    if (cs.intensityUsed)
        return kErrNotAllowed;
    // In non-ER streams, a fill element that follows directly is taken as this element's, so SBR
    // data in it marks this slot.
    if (!IsEr(w) && br.Peek(3) == ID_FIL)
    {
        br.Read(3);
        if (unsigned char e = FillElement(w, index))
            return e;
    }
    // The element's output channel count: 1 (parametric stereo inside an SBR payload is not
    // parsed, so it is never counted as 2).
    if (dec.elementChannels[index] == 0)
        dec.elementChannels[index] = 1;
    else if (dec.elementChannels[index] != 1)
        return kErrChannelChange;
    // The decoder's per-element channel counts persist across frames. A slot first set to 1 must
    // stay 1.
    w.channels += 1;
    w.elements++;
    return 0;
}

unsigned char ChannelPairElement(Walk& w)
{
    BitReader& br = *w.br;
    AacDecoder& dec = *w.dec;
    // A pair needs two free channels.
    if (w.channels >= kMaxChannels - 1)
        return kErrChannels;
    if (w.elements >= kMaxSyntaxElements)
        return kErrElements;
    int index = w.elements;
    // As for single elements, a slot first used as a pair must stay a pair in later frames.
    if (dec.elementChannels[index] == 0)
        dec.elementChannels[index] = 2;
    else if (dec.elementChannels[index] != 2)
        return kErrChannelChange;
    dec.elementId[index] = ID_CPE;

    br.Read(4);  // element_instance_tag
    bool commonWindow = br.Read1() != 0;
    ChannelStream cs1;
    ChannelStream cs2;
    if (commonWindow)
    {
        if (unsigned char e = IcsInfoParse(w, cs1.ics, true))
            return e;
        unsigned msMask = br.Read(2);
        // ms_mask_present 3 is rejected. Value 1 sends one ms_used bit per window group and band.
        if (msMask == 3)
            return kErrNotAllowed;
        if (msMask == 1)
            br.Skip(size_t(cs1.ics.numWindowGroups) * cs1.ics.maxSfb);  // ms_used
        // With a common window, ER streams put the first channel's LTP block here, after the M/S
        // data.
        if (IsEr(w) && cs1.ics.predictorDataPresent)
        {
            if (br.Read1())
            {
                if (unsigned char e = LtpData(w, cs1.ics))
                    return e;
            }
        }
        // Both channels share the window layout read once.
        cs2.ics = cs1.ics;
    }
    if (unsigned char e = IndividualChannelStream(w, cs1, commonWindow))
        return e;
    // The second channel's ER LTP block comes between the two channel streams.
    if (IsEr(w) && commonWindow && cs1.ics.predictorDataPresent)
    {
        if (br.Read1())
        {
            if (unsigned char e = LtpData(w, cs1.ics))
                return e;
        }
    }
    if (unsigned char e = IndividualChannelStream(w, cs2, commonWindow))
        return e;
    w.channels += 2;
    w.elements++;
    return 0;
}

// ---- raw_data_block ------------------------------------------------------------------------

unsigned char RawDataBlock(Walk& w)
{
    BitReader& br = *w.br;
    if (!IsEr(w))
    {
        bool first = true;
        for (;;)
        {
            if (br.Overrun())
                return kErrBitReader;
            // Non-ER blocks are a sequence of id-tagged elements up to ID_END.
            unsigned id = br.Read(3);
            if (id == ID_END)
                break;
            unsigned char e = 0;
            switch (id)
            {
            case ID_SCE:
            case ID_LFE:
                e = SingleChannelElement(w, static_cast<int>(id));
                break;
            case ID_CPE:
                e = ChannelPairElement(w);
                break;
            case ID_CCE:
                // Coupling channel elements are not walked and end the block.
                e = kErrCoupling;
                break;
            case ID_DSE:
                DataStreamElement(br);
                break;
            case ID_PCE:
                // A program configuration element is accepted only as the block's first element.
                if (!first)
                    e = kErrPcePosition;
                else
                    ProgramConfigElement(br);
                break;
            case ID_FIL:
                e = FillElement(w, -1);
                break;
            }
            if (e)
                return e;
            first = false;
        }
    }
    else
    {
        // Error-resilient streams carry no element ids: the elements follow in a fixed order.
        static const char* const kOrder[8] = {nullptr, "S", "C", "SC", "SCS", "SCC", "SCCL", "SCCCL"};
        int cfg = w.dec->config.channelConfiguration;
        if (cfg < 1 || cfg > 7)
            return kErrErChannelConfig;
        for (const char* p = kOrder[cfg]; *p; ++p)
        {
            unsigned char e = 0;
            if (*p == 'S')
                e = SingleChannelElement(w, ID_SCE);
            else if (*p == 'L')
                e = SingleChannelElement(w, ID_LFE);
            else
                e = ChannelPairElement(w);
            if (e)
                return e;
        }
    }
    // The block ends byte aligned, so bytes consumed rounds up to the next byte.
    br.ByteAlign();
    return 0;
}
}  // namespace

bool aacgainInitDecoder(AacDecoder* decoder, const AacConfig& config)
{
    if (!decoder)
        return false;
    *decoder = AacDecoder();
    decoder->config = config;
    int ot = config.objectType;
    // Only these object types are walked. kObjectLowDelay is among them.
    bool known = ot == 1 || ot == 2 || ot == 3 || ot == 4 || ot == 17 || ot == 19 || ot == kObjectLowDelay;
    if (!known || !AacHuffmanBooks::Get().ok)
        return false;
    // Resilience flags are allowed only for error-resilient object types.
    if (ot < kErObjectStart &&
        (config.sectionDataResilience || config.scalefactorDataResilience || config.spectralDataResilience))
        return false;
    // ER streams need channel configuration 1..7 to know their element order.
    if (ot >= kErObjectStart && (config.channelConfiguration < 1 || config.channelConfiguration > 7))
        return false;
    if (ot == kObjectLowDelay)
    {
        decoder->frameLength = config.frameLengthFlag ? 480 : 512;
        decoder->swbShort = nullptr;
    }
    else
    {
        decoder->frameLength = config.frameLengthFlag ? 960 : 1024;
        // The short band table is looked up at one eighth of the frame length: 1024 gives 128 and
        // 960 gives 120.
        decoder->swbShort = aactables::SwbTableFor(decoder->frameLength / 8, config.samplingFrequencyIndex);
        if (!decoder->swbShort)
            return false;
    }
    decoder->swbLong = aactables::SwbTableFor(decoder->frameLength, config.samplingFrequencyIndex);
    if (!decoder->swbLong)
        return false;
    // aacgainDecode refuses to walk until this is set.
    decoder->ready = true;
    return true;
}

void* aacgainDecode(AacDecoder* decoder, AacFrameInfo* info, const unsigned char* buffer,
                    unsigned long size)
{
    // Each return of this function is nullptr. Results are reported in info.
    if (!decoder || !info || !buffer)
        return nullptr;
    *info = AacFrameInfo();
    if (!decoder->ready)
    {
        info->error = kErrNotAllowed;
        return nullptr;
    }
    // A buffer of at least 128 bytes starting with TAG is treated as an ID3v1 tag and consumed
    // whole.
    if (size >= 128 && std::memcmp(buffer, "TAG", 3) == 0)
    {
        info->bytesconsumed = 128;  // an ID3v1 tag, not audio
        return nullptr;
    }
    BitReader br(buffer, size);
    Walk w;
    w.dec = decoder;
    w.info = info;
    w.br = &br;
    w.books = &AacHuffmanBooks::Get();
    unsigned char e = RawDataBlock(w);
    if (!e)
    {
        // A block that parsed without error must still contain 1 to kMaxChannels channels.
        if (w.channels < 1 || w.channels > kMaxChannels)
            e = kErrChannels;
        else if (br.Overrun())
            e = kErrBitReader;
    }
    info->channels = static_cast<unsigned char>(std::min(w.channels, 255));
    // Bytes consumed rounds the bit position up. For example, 1001 bits give 126 bytes.
    info->bytesconsumed = static_cast<unsigned long>((br.Position() + 7) / 8);
    // The scale factor range error is reported only if nothing else failed.
    if (!e && w.scalefactorOutOfRange)
        e = kErrScalefactorRange;
    // On any other error, every element's SBR flag is cleared. The element channel counts are
    // kept.
    if (e && e != kErrScalefactorRange)
        std::fill(std::begin(decoder->elementSbr), std::end(decoder->elementSbr), false);
    info->error = e;
    return nullptr;
}
