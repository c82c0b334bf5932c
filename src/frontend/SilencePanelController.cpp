// The silence-detection panel.
// (placeholder bodies until the class is written)
#include "frontend/SilencePanelController.h"

SilencePanelController::SilencePanelController(VantrelAppDelegate* app, QWidget* mainWindow) : QWidget(mainWindow, Qt::Tool), vantrelApp(app) {}
SilencePanelController::~SilencePanelController() {}

double SilencePanelController::silenceLevel() const
{ return -1; }

double SilencePanelController::silenceDuration() const
{ return -1; }

double SilencePanelController::soundDuration() const
{ return -1; }

void SilencePanelController::showWindow()
{}

void SilencePanelController::silenceLevelChanged(QObject*)
{}

void SilencePanelController::silenceDurationChanged(QObject*)
{}

void SilencePanelController::soundDurationChanged(QObject*)
{}

void SilencePanelController::resetSettings()
{}

void SilencePanelController::closeEvent(QCloseEvent*)
{}

