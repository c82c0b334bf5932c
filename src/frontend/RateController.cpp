// The rating prompt.
// (placeholder bodies until the class is written)
#include "frontend/RateController.h"

RateController::RateController(QWidget*) {}
RateController::~RateController() {}

void RateController::offerRateApp()
{}

void RateController::rateApp()
{}

void RateController::noThanks()
{}

void RateController::offerWindowWillClose()
{}

