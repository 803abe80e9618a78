#pragma once

// The settings.ini that the client's installer writes beside pluginsetup, built for a test:
// [UserData], [Settings], the version keys in [plugins], and the [pluginpaths] array.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class SettingsBuilder
{
public:
    // [UserData] username
    SettingsBuilder &user(const QByteArray &name);
    // [Settings] copyTexFiles, as written (true, false, yes, 0, ...)
    SettingsBuilder &copyTexFiles(const QByteArray &value);
    // A key of [plugins], such as versionBlender.
    SettingsBuilder &version(const QByteArray &key, const QByteArray &value);
    // The next entry of the [pluginpaths] array.
    SettingsBuilder &pluginPath(const QByteArray &application, const QString &path);
    // Lines taken as they are after everything else: malformed entries, other sections.
    SettingsBuilder &raw(const QByteArray &lines);

    QByteArray bytes() const;
    operator QByteArray() const { return bytes(); }

private:
    QByteArray m_user;
    bool m_hasUser = false;
    QByteArray m_copyTexFiles;
    bool m_hasCopyTexFiles = false;
    QList<QPair<QByteArray, QByteArray>> m_versions;
    QList<QPair<QByteArray, QByteArray>> m_paths;
    QByteArray m_raw;
};
