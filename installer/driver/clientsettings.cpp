#include "installer/driver/clientsettings.h"

#include "client/clientfolder.h"
#include "installer/catalogue/catalogue.h"

#include <QDebug>

namespace {

const char LocalProjectsKey[] = "PathOptions/localProjectsFolder";

// The versions come from the settings already open: each object opened on the file looks at
// the file again.
PluginTargetList readTargets(const QSettings &versions)
{
    const std::unique_ptr<QSettings> arraySettings = client::openSettings();
    PluginTargetList targets;
    const int count = arraySettings->beginReadArray("pluginpaths");
    for (int i = 0; i < count; ++i) {
        arraySettings->setArrayIndex(i);
        const QString path = arraySettings->value("path").toString();
        const QString application = arraySettings->value("application").toString();
        targets.append(catalogue::pluginTargets(application, path, versions));
    }
    arraySettings->endArray();
    return targets;
}

} // namespace

ClientSettings::ClientSettings()
    : m_settings(client::openSettings())
{
    qDebug() << "settings loaded";

    m_userName = m_settings->value("UserData/username").toString();
    const QVariant loggedOut = m_settings->value("UserData/loggedOut");
    if (!loggedOut.isNull() && loggedOut.toBool())
        m_userName.clear();
    m_localProjectsFolder = m_settings->value(LocalProjectsKey).toString();
    m_targets = readTargets(*m_settings);
}

QVariant ClientSettings::localProjectsValue() const
{
    return m_settings->value(LocalProjectsKey);
}

bool ClientSettings::copyTexFiles() const
{
    const QString key = QStringLiteral("Settings/copyTexFiles");
    return m_settings->contains(key) ? m_settings->value(key).toBool() : true;
}
