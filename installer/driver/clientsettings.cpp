#include "installer/driver/clientsettings.h"

#include "client/clientfolder.h"
#include "installer/catalogue/catalogue.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

const char LocalProjectsKey[] = "PathOptions/localProjectsFolder";

// A run without its settings installs nothing and still ends with 0: the log says why.
void logSettingsFile(const QSettings &settings)
{
    const QString path = client::settingsFilePath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        qDebug() << "settings file missing:" << path;
        return;
    }
    // Never opened here unless it is a regular file: a FIFO there would hold the run.
    if (!info.isFile()) {
        qDebug() << "cannot read settings file" << path << "not a regular file";
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "cannot read settings file" << path << file.errorString();
        return;
    }
    if (settings.status() == QSettings::FormatError)
        qDebug() << "settings file not in INI format:" << path;
}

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
    if (count == 0)
        qDebug() << "no applications configured: the pluginpaths array is empty";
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
    logSettingsFile(*m_settings); // once read: only then does the status tell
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
