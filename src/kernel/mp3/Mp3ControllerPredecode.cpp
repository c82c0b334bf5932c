// MP3 controller: decoder instance 0, the predecoder and the four-thread predecode.
#include "kernel/mp3/Mp3Controller.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/KVMessageBox.h"
#include "decoderstate/Mpg123Decoder.h"
#include "kernel/mp3/PreDecoderMP3.h"

namespace
{
constexpr int kJoinPollMs = 100;
constexpr int kWorkers = 4;
int g_nPredecodeRuns = 0;

bool HasHandle(const Mpg123Decoder* decoder) { return decoder != nullptr && decoder->Handle != nullptr; }

// Samples that the range [first, last) yields with decode step 1: one per frame but the last
// frame of the table.
int ExpectedSamples(int first, int last, int frames)
{
    return std::max(0, std::min(last, frames - 1) - first);
}

void PadWithFiller(PreDecoderMP3& predecoder, int wanted)
{
    const int missing = wanted - predecoder.GetSampleCount();
    if (missing > 0)
        predecoder.AddSamples(GraphSampleVector(static_cast<size_t>(missing), kFillerSample));
}
}  // namespace

void Mp3Controller::AcquireDecoderInstance()
{
    if (m_pMpg123Decoder == nullptr)
        m_pMpg123Decoder = CreateMP3Decoder(0);
    if (!HasHandle(m_pMpg123Decoder))
        KVMessageBox(L"Unable to initialize the decoder.");
}

void Mp3Controller::ReleaseDecoderInstance()
{
    RemoveMP3Decoder(m_pMpg123Decoder);
    m_pMpg123Decoder = nullptr;
}

void Mp3Controller::CreatePreDecoder()
{
    m_pPreDecoder = new PreDecoderMP3(this, &m_Informer, m_pMpg123Decoder);
}

void Mp3Controller::DeletePreDecoder()
{
    delete m_pPreDecoder;
    m_pPreDecoder = nullptr;
}

size_t Mp3Controller::PreparePredecode()
{
    m_pPreDecoder->SetDecodeStep(1);
    return static_cast<size_t>(m_pPreDecoder->GetSampleCount());
}

bool Mp3Controller::RunPredecodeThread(IProgress* progress)
{
    if (m_pPreDecoder == nullptr || !HasHandle(m_pMpg123Decoder))
        return false;
    ++g_nPredecodeRuns;
    // The sink hears from this thread only: the workers report nothing, and every poll of
    // the joins below reports how far the four have come (a window repaints on it).
    m_pPreDecoder->SetProgress(nullptr);
    const int base = progress != nullptr ? progress->GetPos() / 100 * 100 : 0;

    Mpg123Decoder* decoders[kWorkers] = {m_pMpg123Decoder, nullptr, nullptr, nullptr};
    auto releaseInstances = [&decoders]() {
        for (int i = 1; i < kWorkers; ++i)
        {
            RemoveMP3Decoder(decoders[i]);
            decoders[i] = nullptr;
        }
    };
    for (int i = 1; i < kWorkers; ++i)
    {
        decoders[i] = CreateMP3Decoder(i);
        if (!HasHandle(decoders[i]))
        {
            releaseInstances();
            return false;
        }
    }

    std::unique_ptr<PreDecoderMP3> temporaries[kWorkers];
    PreDecoderMP3* workers[kWorkers] = {m_pPreDecoder, nullptr, nullptr, nullptr};
    for (int i = 1; i < kWorkers; ++i)
    {
        temporaries[i].reset(new PreDecoderMP3(this, &m_Informer, decoders[i]));
        workers[i] = temporaries[i].get();
    }

    const int n = m_Informer.GetFramesCount();
    const int bounds[kWorkers + 1] = {0, n / 4, n / 2, static_cast<int>(3LL * n / 4), n};
    for (int i = 0; i < kWorkers; ++i)
        workers[i]->SetFramesRange(bounds[i], bounds[i + 1]);
    // The merge below appends the other quarters to the first in place.
    m_pPreDecoder->ReserveSamples(ExpectedSamples(0, n, n));

    for (int i = 0; i < kWorkers; ++i)
    {
        if (!workers[i]->Run())
        {
            KVMessageBox(L"Unable to create a predecode thread.");
            for (int j = 0; j < i; ++j)
                workers[j]->Wait();
            // The first quarter decodes straight into the controller's data: drop it, so
            // that the data is either whole or absent (and a later open tries again).
            m_pPreDecoder->ClearSamples();
            for (int j = 1; j < kWorkers; ++j)
                temporaries[j].reset();
            releaseInstances();
            return false;
        }
    }

    auto report = [&](int percent) {
        if (progress != nullptr)
            progress->SetPos(base + std::min(percent, 100), true);
    };
    for (int i = 0; i < kWorkers; ++i)
        while (!workers[i]->TimedJoin(kJoinPollMs))
        {
            int64_t done = 0;
            for (const PreDecoderMP3* worker : workers)
                done += worker->FramesDone();
            report(static_cast<int>(done * 100 / std::max(1, n - 1)));
        }
    report(100);

    // Every quarter keeps its place: one that gave less than its frames (its file did not
    // open, it could not decode) is completed with the zero line, so that sample i always
    // stands for frame i.
    PadWithFiller(*m_pPreDecoder, ExpectedSamples(bounds[0], bounds[1], n));
    for (int i = 1; i < kWorkers; ++i)
    {
        const int before = m_pPreDecoder->GetSampleCount();
        m_pPreDecoder->AddSamples(workers[i]->GetPredecodedData());
        PadWithFiller(*m_pPreDecoder, before + ExpectedSamples(bounds[i], bounds[i + 1], n));
    }

    for (int i = 1; i < kWorkers; ++i)
        temporaries[i].reset();
    releaseInstances();
    return true;
}

const GraphSampleVector* Mp3Controller::GetSampleData() { return &m_pPreDecoder->GetPredecodedData(); }

double Mp3Controller::GetSampleLength()
{
    return m_FileInfo.FrameDuration * m_pPreDecoder->GetDecodeStep();
}

double Mp3Controller::GetFrameLength() { return m_FileInfo.FrameDuration; }

double Mp3Controller::GetDecoderDelay()
{
    if (m_FileInfo.SampleRate <= 0)
        return 0.0;
    return (kDecoderDelaySamples + kGranuleSamples) * 1000.0 / m_FileInfo.SampleRate;
}

int Mp3Controller::PredecodeRuns() { return g_nPredecodeRuns; }

PreDecoderMP3* Mp3Controller::GetPreDecoder() { return m_pPreDecoder; }
