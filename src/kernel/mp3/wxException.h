// The exception that ends a predecode worker when its predecoding is cancelled.
#pragma once

/// Thrown by PreDecoderMP3::CheckForTerminate, caught by PreDecoderMP3::Entry.
class wxException
{
};
