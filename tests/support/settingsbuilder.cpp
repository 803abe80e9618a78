/*
 * Collects settings through chained setters and writes the ini text only when bytes() is called,
 * so the order of calls does not change the order of the sections. Calling a setter for a single
 * value again replaces that value, while plug-in keys, paths and raw lines accumulate in call
 * order, duplicates included.
 */
#include "tests/support/settingsbuilder.h"

SettingsBuilder &SettingsBuilder::user(const QByteArray &name)
{
    m_user = name;
    // The flag, not the value, decides whether the key is written, so an empty name still gives
    // "username=".
    m_hasUser = true;
    return *this;
}

SettingsBuilder &SettingsBuilder::loggedOut(const QByteArray &value)
{
    m_loggedOut = value;
    m_hasLoggedOut = true;
    return *this;
}

SettingsBuilder &SettingsBuilder::projectsFolder(const QString &folder)
{
    m_projectsFolder = folder.toUtf8();
    m_hasProjectsFolder = true;
    return *this;
}

SettingsBuilder &SettingsBuilder::copyTexFiles(const QByteArray &value)
{
    m_copyTexFiles = value;
    m_hasCopyTexFiles = true;
    return *this;
}

SettingsBuilder &SettingsBuilder::version(const QByteArray &key, const QByteArray &value)
{
    m_pluginKeys.append({key, value});
    return *this;
}

SettingsBuilder &SettingsBuilder::pluginStarter(const QByteArray &library)
{
    // Shares the list with version(), so this key comes out among the version keys in call order.
    m_pluginKeys.append({"pluginStarter", library});
    return *this;
}

SettingsBuilder &SettingsBuilder::pluginPath(const QByteArray &application, const QString &path)
{
    m_paths.append({application, path.toUtf8()});
    return *this;
}

SettingsBuilder &SettingsBuilder::raw(const QByteArray &lines)
{
    // No line end is added: the caller supplies it, also between two calls.
    m_raw += lines;
    return *this;
}

QByteArray SettingsBuilder::bytes() const
{
    QByteArray ini;
    // Either key needs the section header, and it is written once when both are set.
    if (m_hasUser || m_hasLoggedOut)
        ini += "[UserData]\n";
    if (m_hasUser)
        ini += "username=" + m_user + "\n";
    if (m_hasLoggedOut)
        ini += "loggedOut=" + m_loggedOut + "\n";
    if (m_hasProjectsFolder)
        ini += "[PathOptions]\nlocalProjectsFolder=" + m_projectsFolder + "\n";
    if (m_hasCopyTexFiles)
        ini += "[Settings]\ncopyTexFiles=" + m_copyTexFiles + "\n";
    if (!m_pluginKeys.isEmpty()) {
        ini += "[plugins]\n";
        for (const auto &key : m_pluginKeys)
            ini += key.first + "=" + key.second + "\n";
    }
    if (!m_paths.isEmpty()) {
        // QSettings' array form: the entries count from 1.
        ini += "[pluginpaths]\nsize=" + QByteArray::number(m_paths.size()) + "\n";
        for (int i = 0; i < m_paths.size(); ++i) {
            // The second path has i = 1 and gives "2\application=..." and "2\path=...", with
            // size=2 above them.
            const QByteArray n = QByteArray::number(i + 1);
            ini += n + "\\application=" + m_paths.at(i).first + "\n" + n + "\\path=" + m_paths.at(i).second + "\n";
        }
    }
    // Raw lines that do not start with a section header of their own fall into the last section
    // written above.
    return ini + m_raw;
}

SettingsBuilder blenderSettings(const QStringList &paths, const QByteArray &version)
{
    SettingsBuilder settings;
    settings.version("versionBlender", version);
    // With no paths the [pluginpaths] section is left out altogether, and only the version key
    // remains.
    for (const QString &path : paths)
        settings.pluginPath("blender", path);
    return settings;
}
