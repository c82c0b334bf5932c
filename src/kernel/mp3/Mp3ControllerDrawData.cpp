// MP3 controller: draw data for the waveform.
// Placeholder until frame decoding exists: appends nothing.
#include "kernel/mp3/Mp3Controller.h"

bool Mp3Controller::GetDrawData(int /*fromMs*/, int /*toMs*/, GraphSampleList& /*out*/,
                                int /*columns*/, double /*msPerColumn*/)
{
    Lock lock(m_Mutex);
    return true;
}
