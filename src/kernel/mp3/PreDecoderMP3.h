// Predecoding of one range of an MP3 source's frames on a worker thread: the lowest and
// highest 8-bit level of every frame.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <utility>

#include <boost/filesystem/fstream.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "base/GraphSample.h"
#include "base/IProgress.h"

class CMP3Info;
class Mp3Controller;
struct Mpg123Decoder;

/// Decodes the frames [first, last) of its controller's file, in blocks of 100 frames, into
/// one GraphSample per frame (the last frame of the table is never decoded). Runs at most
/// once. Owns its thread object and its data; the controller, scanner and decoder are not
/// owned. While the worker runs it holds the state lock; the locked accessors wait for it,
/// GetPredecodedData, GetSampleByIndex and GetMinMax must only be used when no worker runs.
class PreDecoderMP3
{
public:
    PreDecoderMP3(Mp3Controller* controller, CMP3Info* informer, Mpg123Decoder* decoder);
    /// Waits for a worker that is still running, then frees the thread object and the data.
    virtual ~PreDecoderMP3();
    PreDecoderMP3(const PreDecoderMP3&) = delete;
    PreDecoderMP3& operator=(const PreDecoderMP3&) = delete;

    /// The frame range [first, last) the worker decodes.
    void SetFramesRange(int first, int last);
    /// Room for this many samples is made in the data before a run fills it: the
    /// controller's predecoder, which receives the other quarters at the end, takes them
    /// without moving its own.
    void ReserveSamples(int count);
    /// Progress sink (may be null), advanced from its position's stage to the next by the
    /// thread that decodes.
    void SetProgress(IProgress* progress);
    /// Frames decoded so far by the current or last run (0 before the first block ends);
    /// read without the state lock, from any thread.
    int FramesDone() const { return m_nFramesDone.load(std::memory_order_relaxed); }
    /// Frames advanced per listed frame (1).
    int GetDecodeStep();
    void SetDecodeStep(int step);

    /// Starts the worker; false when it ran before or the thread cannot start.
    bool Run();
    /// The worker's body: optimization state on, then the range is decoded. No exception
    /// leaves it.
    void Entry();
    /// True when there is no worker or it ended within ms milliseconds (it is then joined).
    bool TimedJoin(int ms);
    /// Joins the worker.
    void Wait();
    /// Throws wxException while a cancellation (the terminate lock held) is under way.
    void CheckForTerminate();

    /// Appends the frame numbers of block `block` (100 listed frames each) of [first, last);
    /// true when more blocks may follow.
    bool CreatePreDecodeFramesList(std::list<int>& frames, int block, int first, int last);
    /// Replaces the data with the levels of the frames [first, last): one sample per listed
    /// frame, the filler sample where decoding gave less. False when the arguments are
    /// unusable or the file does not open.
    bool CreatePreDecodedData(int first, int last, Mpg123Decoder* decoder);

    bool OpenFileStream(const std::wstring& path, boost::filesystem::ifstream& stream);
    void CloseFileStream(boost::filesystem::ifstream& stream);

    /// Appends a copy of the samples.
    void AddSamples(const GraphSampleVector& samples);
    /// Empties the data.
    void ClearSamples();
    /// The data itself (no lock).
    const GraphSampleVector& GetPredecodedData();
    int GetSampleCount();
    /// Address of sample i; no bounds check, no lock.
    GraphSample* GetSampleByIndex(int i);
    /// Lowest Min and highest Max over [index, index + count), clipped to the data; an index
    /// past the data keeps the previous result (-1, -1 at first).
    void CalculateMinMax(int index, int count);
    std::pair<int, int> GetMinMax(int index, int count);

    /// For tests: the nth call of Run from now on (1 the next one) fails as if its thread
    /// could not be started; 0 clears.
    static void FailThreadStartForTesting(int nth);
    /// For tests: the nth call of OpenFileStream from now on fails; 0 clears.
    static void FailFileOpenForTesting(int nth);

protected:
    boost::thread* m_pThread;
    Mp3Controller* m_pController;
    CMP3Info* m_pInformer;
    Mpg123Decoder* m_pDecoder;
    IProgress* m_pProgress;
    boost::mutex m_TerminateMutex;
    int m_nDecodeStep;
    GraphSampleVector m_PredecodedData;
    boost::recursive_mutex m_StateMutex;
    int m_nMin;
    int m_nMax;
    int m_nFirstFrame;
    int m_nLastFrame;
    int m_nReserve = 0;
    std::atomic<int> m_nFramesDone{0};
};
