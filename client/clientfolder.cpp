#include "client/clientfolder.h"

#include "platform/programfolder.h"

#include <QSettings>

namespace client {

QString applicationFolder()
{
    return platform::programFolder();
}

QString settingsFilePath()
{
    return applicationFolder() + QStringLiteral("/settings.ini");
}

std::unique_ptr<QSettings> openSettings()
{
    auto settings = std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat);
    // The client writes the file as UTF-8; without the codec a non-ASCII value is misread.
    settings->setIniCodec("UTF-8");
    return settings;
}

} // namespace client
