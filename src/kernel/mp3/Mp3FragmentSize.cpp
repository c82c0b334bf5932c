// Fragment sizes of MP3 sources through the frame scanner's table.
#include "kernel/mp3/Mp3FragmentSize.h"

#include <cmath>

#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"

bool Mp3FragmentSize(IFormatController* ctrlr, int startMs, int lengthMs, int& bytes)
{
    Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(ctrlr);
    if (!mp3)
        return false;
    bytes = 0;
    const FileInfoStruct* info = mp3->GetFileInfo();
    // Whole frames from the frame of the start to the frame of the end, by file offset.
    const CMP3Info* table = mp3->GetInformer();
    if (!info || !table || info->FrameDuration <= 0.0)
        return true;
    const int count = table->GetFramesCount();
    const int f0 = static_cast<int>(std::trunc(startMs / info->FrameDuration));
    int f1 = static_cast<int>(std::trunc((static_cast<double>(startMs) + lengthMs) / info->FrameDuration));
    if (f1 >= count)
        f1 = count - 1;
    if (f1 <= f0)
        return true;
    const int offset0 = table->GetFramePointer(f0);
    const int offset1 = table->GetFramePointer(f1);
    if (offset0 < 0 || offset1 < 0 || offset1 < offset0)
        return true;
    bytes = offset1 - offset0;
    return true;
}
