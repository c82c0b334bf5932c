// Bytes of an MP3 source that a fragment of it covers, from the frame table.
#pragma once

class IFormatController;

/// When `ctrlr` is an MP3 controller: sets `bytes` to the file bytes of the whole frames from
/// the frame that holds `startMs` to the frame that holds startMs + lengthMs (by frame
/// offset; the last frame of the file at most), 0 when that is no frame or the controller
/// has no frame table, and returns true. False (bytes untouched) for any other controller.
bool Mp3FragmentSize(IFormatController* ctrlr, int startMs, int lengthMs, int& bytes);
