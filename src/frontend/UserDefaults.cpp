// The user defaults' one scope, the application's own or a scratch file.
#include "frontend/UserDefaults.h"

namespace
{
QString& scratchPath()
{
    static QString path;
    return path;
}
}  // namespace

QSettings UserDefaults::open()
{
    if (scratchPath().isEmpty())
        return QSettings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
    return QSettings(scratchPath(), QSettings::IniFormat);
}

void UserDefaults::useScratchScope(const QString& path)
{
    scratchPath() = path;
}
