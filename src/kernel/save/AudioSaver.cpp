// Placeholder save: writes nothing.
#include "kernel/save/AudioSaver.h"

bool AudioSaver::Save(AudioFile*, const SaveSettings&, IProgress*)
{
    return false;
}
