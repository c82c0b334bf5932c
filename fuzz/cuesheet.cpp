// Fuzzes the CUE sheet import's reading of a sheet: the detection and decoding of its text
// encoding, then the parse of the text into tracks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/CueSheetText.h"

// libcue loses the disc it was building when a sheet has a syntax error; nothing outside
// the library can free it (its parser's state is static and not reachable from here). The
// loss is not reported as a leak, and scripts/fuzz runs this target in fork mode so that the
// memory it takes stays bounded over a long run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcue.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = CueSheetText::Decode(bytes);
    if (text.empty())
        return 0;
    CueSheetText::Disc disc;
    if (CueSheetText::Parse(text, disc))
    {
        // Touch every text so that a bad pointer from the parser shows.
        size_t total = disc.Title.size() + disc.Performer.size() + disc.Date.size();
        for (const CueSheetText::Track& t : disc.Tracks)
            total += t.FileName.size() + t.Title.size() + t.Performer.size() + t.Date.size();
        (void)total;
    }
    return 0;
}
