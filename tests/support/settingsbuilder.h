#pragma once

// The settings.ini that the client's installer writes beside pluginsetup and Skiff, built for a
// test: [UserData], [PathOptions], [Settings], the keys of [plugins] and the [pluginpaths] array,
// in that order. Values are taken as written, so a test can give any bytes (UTF-8, "yes", "0").

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class SettingsBuilder
{
public:
    // [UserData] username
    SettingsBuilder &user(const QByteArray &name);
    // [UserData] loggedOut, as written (true, false, 0, ...)
    SettingsBuilder &loggedOut(const QByteArray &value);
    // [PathOptions] localProjectsFolder
    SettingsBuilder &projectsFolder(const QString &folder);
    // [Settings] copyTexFiles, as written (true, false, yes, 0, ...)
    SettingsBuilder &copyTexFiles(const QByteArray &value);
    // A key of [plugins], such as versionBlender.
    SettingsBuilder &version(const QByteArray &key, const QByteArray &value);
    // [plugins] pluginStarter: the launcher's plug-in library below plugins/.
    SettingsBuilder &pluginStarter(const QByteArray &library);
    // The next entry of the [pluginpaths] array.
    SettingsBuilder &pluginPath(const QByteArray &application, const QString &path);
    // Lines taken as they are after everything else: malformed entries, other sections.
    SettingsBuilder &raw(const QByteArray &lines);

    QByteArray bytes() const;
    operator QByteArray() const { return bytes(); }

private:
    QByteArray m_user;
    bool m_hasUser = false;
    QByteArray m_loggedOut;
    bool m_hasLoggedOut = false;
    QByteArray m_projectsFolder;
    bool m_hasProjectsFolder = false;
    QByteArray m_copyTexFiles;
    bool m_hasCopyTexFiles = false;
    QList<QPair<QByteArray, QByteArray>> m_pluginKeys;
    QList<QPair<QByteArray, QByteArray>> m_paths;
    QByteArray m_raw;
};

// versionBlender and the Blender plug-in configured in each of the given application folders.
SettingsBuilder blenderSettings(const QStringList &paths, const QByteArray &version = "5");
