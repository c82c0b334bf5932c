// Main window controller: start-up, opening and closing files, width and zoom, controls.
// (placeholder bodies until the group is written)
#include "frontend/VantrelAppDelegate.h"

#include "frontend/RateController.h"

VantrelAppDelegate::VantrelAppDelegate() {}

VantrelAppDelegate::~VantrelAppDelegate() {}

void VantrelAppDelegate::awakeFromNib()
{}

void VantrelAppDelegate::applicationDidFinishLaunching()
{}

void VantrelAppDelegate::applicationShouldTerminate()
{}

bool VantrelAppDelegate::applicationShouldHandleReopen(bool)
{ return false; }

bool VantrelAppDelegate::windowShouldClose(QObject*)
{ return false; }

void VantrelAppDelegate::windowBecomeKey()
{}

void VantrelAppDelegate::onOpenFiles()
{}

bool VantrelAppDelegate::openFile(const QString&, IProgress*)
{ return false; }

QString VantrelAppDelegate::protectPathLength(const QString&)
{ return {}; }

bool VantrelAppDelegate::initNewGraphCtrlr(AudioFile*)
{ return false; }

void VantrelAppDelegate::switchToOpenFile(AudioFile*)
{}

void VantrelAppDelegate::prepareDataForDrawing()
{}

void VantrelAppDelegate::close()
{}

void VantrelAppDelegate::closeFile()
{}

void VantrelAppDelegate::removeFileIfTemp(const QString&)
{}

double VantrelAppDelegate::currentZoom() const
{ return -1; }

void VantrelAppDelegate::zoomIn()
{}

void VantrelAppDelegate::zoomOut()
{}

bool VantrelAppDelegate::graphEnabled() const
{ return false; }

void VantrelAppDelegate::setGraphEnabled(bool)
{}

void VantrelAppDelegate::showPropgress(bool)
{}

void VantrelAppDelegate::updateZoomButtons()
{}

void VantrelAppDelegate::updateRemoveButton()
{}

void VantrelAppDelegate::updateSplitButton()
{}

void VantrelAppDelegate::updatePopUps()
{}

void VantrelAppDelegate::updateSplitMode()
{}

void VantrelAppDelegate::changeButtonFontColor(QPushButton*, bool)
{}

bool VantrelAppDelegate::validateMenuItem(QAction*)
{ return false; }

void VantrelAppDelegate::validateAllMenuItems()
{}

void VantrelAppDelegate::selectionChanged()
{}

QString VantrelAppDelegate::runPanel(const PanelRequest&)
{ return {}; }

bool VantrelAppDelegate::isOwnTempFile(const QString&) const
{ return false; }

void VantrelAppDelegate::addOwnTempFile(const QString&)
{}

void VantrelAppDelegate::forgetOwnTempFile(const QString&)
{}

