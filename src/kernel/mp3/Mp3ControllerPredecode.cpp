// MP3 controller: decoder instance 0, the predecoder and the predecoded data.
// Placeholder until the decoder instances and the four-thread predecode exist: no decoder is
// made, nothing is predecoded and the predecoded data stays empty.
#include "kernel/mp3/Mp3Controller.h"

namespace
{
const GraphSampleVector s_noSamples;
}

void Mp3Controller::AcquireDecoderInstance()
{
    // To come: m_pMpg123Decoder = CreateMP3Decoder(0) when null, and "Unable to initialize
    // the decoder." through KVMessageBox when that fails.
}

void Mp3Controller::ReleaseDecoderInstance()
{
    // To come: RemoveMP3Decoder(m_pMpg123Decoder).
    m_pMpg123Decoder = nullptr;
}

void Mp3Controller::CreatePreDecoder()
{
    // To come: new PreDecoderMP3(this, &m_Informer, m_pMpg123Decoder).
    m_pPreDecoder = nullptr;
}

void Mp3Controller::DeletePreDecoder()
{
    // To come: delete m_pPreDecoder.
    m_pPreDecoder = nullptr;
}

size_t Mp3Controller::PreparePredecode()
{
    // To come: m_pPreDecoder->SetDecodeStep(1); return m_pPreDecoder->GetSampleCount().
    return 0;
}

bool Mp3Controller::RunPredecodeThread(IProgress* /*progress*/) { return true; }

const GraphSampleVector* Mp3Controller::GetSampleData() { return &s_noSamples; }

double Mp3Controller::GetSampleLength() { return m_FileInfo.FrameDuration; }

PreDecoderMP3* Mp3Controller::GetPreDecoder() { return m_pPreDecoder; }
