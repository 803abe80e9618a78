#pragma once

#include "installer/catalogue/plugintarget.h"

#include <QSettings>
#include <QString>

#include <memory>

// The application folder's settings.ini, read once at start and never written.
class ClientSettings
{
public:
    // Reads the user, the local projects folder and builds the target list.
    ClientSettings();
    ClientSettings(const ClientSettings &) = delete;
    ClientSettings &operator=(const ClientSettings &) = delete;

    const QString &userName() const { return m_userName; }
    const QString &localProjectsFolder() const { return m_localProjectsFolder; }
    const PluginTargetList &targets() const { return m_targets; }

    // Read at the start of the install phase: the logged projects value and the texture flag.
    QVariant localProjectsValue() const;
    bool copyTexFiles() const;

private:
    std::unique_ptr<QSettings> m_settings;
    QString m_userName;
    QString m_localProjectsFolder;
    PluginTargetList m_targets;
};
