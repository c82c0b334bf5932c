// Main window controller: crop, remove and the fade preview.
// (placeholder bodies until the group is written)
#include "frontend/VantrelAppDelegate.h"

int VantrelAppDelegate::fadeInDuration() const
{ return -1; }

int VantrelAppDelegate::fadeOutDuration() const
{ return -1; }

void VantrelAppDelegate::resetFade()
{}

QPointF VantrelAppDelegate::selectedFragment() const
{ return {}; }

void VantrelAppDelegate::recalcFadeEffects(QObject*)
{}

void VantrelAppDelegate::splitCrop()
{}

void VantrelAppDelegate::onCrop()
{}

void VantrelAppDelegate::didEndSaveSheet(const QString&)
{}

bool VantrelAppDelegate::cropToFile(const std::wstring&)
{ return false; }

void VantrelAppDelegate::remove()
{}

void VantrelAppDelegate::didEndRemoveSaveSheet(const QString&)
{}

bool VantrelAppDelegate::removeToFile(const std::wstring&)
{ return false; }

bool VantrelAppDelegate::removeSelectionToFile(const std::wstring&)
{ return false; }

bool VantrelAppDelegate::removeSilenceToFile(const std::wstring&)
{ return false; }

