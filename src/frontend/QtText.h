// Text between the kernel's wide strings and Qt's: the one pair of conversions.
#pragma once

#include <QString>

#include <string>

#include "base/StringConversions.h"

/// Wide text (UTF-32) as a QString.
inline QString qstr(const std::wstring& text)
{
    return QString::fromStdU16String(WSTR2NSSTR(text));
}

/// A QString as wide text (UTF-32).
inline std::wstring wstr(const QString& text)
{
    return NSSTR2WSTR(text.toStdU16String());
}
