// Main window controller: playback from the cursor with the fade preview in the volume.
// (placeholder bodies until the group is written)
#include "frontend/VantrelAppDelegate.h"

void VantrelAppDelegate::play()
{}

void VantrelAppDelegate::stopPlay()
{}

void VantrelAppDelegate::cursorTimerFire()
{}

void VantrelAppDelegate::cursorPosChanged()
{}

void VantrelAppDelegate::volumeChanged()
{}

double VantrelAppDelegate::multiplierForPosition(int) const
{ return -1; }

