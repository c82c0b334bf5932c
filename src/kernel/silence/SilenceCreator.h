// Creation of silent audio files.
#pragma once

/// A member of SplitApp; its operations come with the silence code.
class SilenceCreator
{
};
