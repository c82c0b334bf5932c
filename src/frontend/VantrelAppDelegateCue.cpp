// Main window controller: importing a CUE sheet as cut lines on its audio file.
// (placeholder bodies until the group is written)
#include "frontend/VantrelAppDelegate.h"

bool VantrelAppDelegate::openCue(const QString&)
{ return false; }

std::string VantrelAppDelegate::readCueFileInBuffer(const QString&)
{ return {}; }

QString VantrelAppDelegate::getCueAudioFilePath(const QString&, const std::wstring&)
{ return {}; }

