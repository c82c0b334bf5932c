// Overwrite editing of hh:mm:ss.
// (placeholder bodies until the class is written)
#include "frontend/TimeFormatter.h"



bool TimeFormatter::isPartialStringValid(const QString&, int, const QString&, int, int, QString&, int&) const
{ return false; }

