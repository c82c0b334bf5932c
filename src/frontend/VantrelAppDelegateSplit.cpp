// Main window controller: the split modes, the parts from cut lines or silences, writing them.
// (placeholder bodies until the group is written)
#include "frontend/VantrelAppDelegate.h"

void VantrelAppDelegate::splitModeChanged(CustomPopUpCell*)
{}

void VantrelAppDelegate::menuSplitModeChanged(QAction*)
{}

void VantrelAppDelegate::setSilenceMode(bool)
{}

void VantrelAppDelegate::silencePanelClosed()
{}

void VantrelAppDelegate::silenceDetectionSettingsChanged()
{}

void VantrelAppDelegate::detectSilence()
{}

void VantrelAppDelegate::textDidChange(QObject*)
{}

void VantrelAppDelegate::splitByCount(int)
{}

void VantrelAppDelegate::splitBySize(double)
{}

void VantrelAppDelegate::splitByTime(const QString&)
{}

void VantrelAppDelegate::removeAllCutLines()
{}

std::list<SplitFragment> VantrelAppDelegate::buildSplitFragments() const
{ return {}; }

std::list<SplitFragment> VantrelAppDelegate::buildSilenceFragments() const
{ return {}; }

void VantrelAppDelegate::onSplit()
{}

void VantrelAppDelegate::folderPanelDidEnd(const QString&)
{}

void VantrelAppDelegate::splitToFolder(const QString&, bool)
{}

void VantrelAppDelegate::splitBySilenceToFolder(const QString&, bool)
{}

void VantrelAppDelegate::splitFragments(std::list<SplitFragment>, const QString&, bool)
{}

std::wstring VantrelAppDelegate::createName(const std::wstring&, int) const
{ return {}; }

void VantrelAppDelegate::showReplaceDialog()
{}

void VantrelAppDelegate::replaceAlertDidEnd(bool)
{}

