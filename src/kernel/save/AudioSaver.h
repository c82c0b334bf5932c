// Writes a document into a file of the document's own format.
#pragma once

#include "base/SaveSettings.h"

class AudioFile;
class IProgress;

/// The application's one saver (a member of SplitApp). Placeholder until the save pipeline
/// is in: every save fails.
class AudioSaver
{
public:
    /// Writes the document (or, for Start >= 0 and Length > 0, that range of it into
    /// settings.FilePath); false on failure.
    bool Save(AudioFile* file, const SaveSettings& settings, IProgress* progress);
};
