/*
 * Reads, writes and deletes string values below a hive, each call opening its own access, so that
 * nothing is shared between calls but what is stored. On Windows, writes in the process view go
 * through QSettings, and everything else through the functions of platform::win32, whose error
 * codes are dropped here. Elsewhere registryStandInFile() picks an INI file for the hive and
 * standInKey() names the entry in it. Setting, removing and reading must all go through those two,
 * or they would miss each other's values.
 */
#include "platform/registry.h"

#include <QSettings>

#ifdef Q_OS_WIN
#include "platform/registrywin32.h"
#else
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextCodec>
#endif

namespace platform {

namespace {

QString hiveName(RegistryHive hive)
{
    return hive == RegistryHive::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                              : QStringLiteral("HKEY_CURRENT_USER");
}

} // namespace

#ifdef Q_OS_WIN

void setRegistryStrings(RegistryHive hive, RegistryView view, const QString &key, const RegistryStrings &values)
{
    if (view == RegistryView::Native64) {
        std::vector<win32::StringValue> nativeValues;
        for (const RegistryString &value : values)
            nativeValues.push_back({value.name.toStdWString(), value.data.toStdWString()});
        const win32::Hive nativeHive =
            hive == RegistryHive::LocalMachine ? win32::Hive::LocalMachine : win32::Hive::CurrentUser;
        // The returned error code is dropped: that is what makes a failure silent for the caller.
        win32::setStrings64(nativeHive, key.toStdWString(), nativeValues);
        return;
    }
    // LocalMachine with the key Software\App opens HKEY_LOCAL_MACHINE\Software\App. What is still
    // pending is written when settings is destroyed.
    QSettings settings(hiveName(hive) + "\\" + key, QSettings::NativeFormat);
    for (const RegistryString &value : values)
        settings.setValue(value.name, value.data);
}

namespace {

win32::Hive nativeHive(RegistryHive hive)
{
    return hive == RegistryHive::LocalMachine ? win32::Hive::LocalMachine : win32::Hive::CurrentUser;
}

win32::View nativeView(RegistryView view)
{
    return view == RegistryView::Native64 ? win32::View::Native64 : win32::View::Process;
}

} // namespace

void removeRegistryValues(RegistryHive hive, RegistryView view, const QString &key, const QStringList &names)
{
    // Through the registry API in both views: a QSettings opened for writing would create the key.
    std::vector<std::wstring> nativeNames;
    for (const QString &name : names)
        nativeNames.push_back(name.toStdWString());
    win32::removeValues(nativeHive(hive), nativeView(view), key.toStdWString(), nativeNames);
}

QString registryString(RegistryHive hive, RegistryView view, const QString &key, const QString &name)
{
    std::wstring data;
    // False covers a missing key, a missing value and one that is not REG_SZ alike; the caller
    // sees a null QString for each.
    if (!win32::readString(nativeHive(hive), nativeView(view), key.toStdWString(), name.toStdWString(), data))
        return QString();
    return QString::fromStdWString(data);
}

QString registryStandInFile(RegistryHive)
{
    return QString();
}

#else

namespace {

// QSettings separates groups by "/", so Software\App with the name Path becomes Software/App/Path.
// In the INI file the first part is the section, the rest the entry within it.
QString standInKey(const QString &key, const QString &name)
{
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path + "/" + name;
}

} // namespace

QString registryStandInFile(RegistryHive hive)
{
    // Never relative: a missing configuration folder must not put the hive in the working directory.
    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configFolder.isEmpty() || QDir::isRelativePath(configFolder))
        return QString();
    // With /home/u/.config as the configuration folder, CurrentUser gives
    // /home/u/.config/Skiff/registry/HKEY_CURRENT_USER.ini.
    return configFolder + "/Skiff/registry/" + hiveName(hive) + ".ini";
}

void setRegistryStrings(RegistryHive hive, RegistryView, const QString &key, const RegistryStrings &values)
{
    const QString file = registryStandInFile(hive);
    if (file.isEmpty())
        return;
    QSettings settings(file, QSettings::IniFormat);
    // Set before the first access, and the same in all three functions: text beyond ASCII is
    // written as UTF-8 and must be read back as such.
    settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
    for (const RegistryString &value : values)
        settings.setValue(standInKey(key, value.name), value.data);
    settings.sync(); // an unwritable hive fails silently, like one without administrator rights
}

void removeRegistryValues(RegistryHive hive, RegistryView, const QString &key, const QStringList &names)
{
    const QString file = registryStandInFile(hive);
    if (file.isEmpty() || !QFile::exists(file))
        return;
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
    // A key of the stand-in is only the common part of its values' names: with the last value
    // gone, the key is gone too.
    for (const QString &name : names)
        settings.remove(standInKey(key, name));
    settings.sync();
}

QString registryString(RegistryHive hive, RegistryView, const QString &key, const QString &name)
{
    const QString file = registryStandInFile(hive);
    if (file.isEmpty())
        return QString();
    // Only reading through it, so no file comes into being when there is none.
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
    const QVariant value = settings.value(standInKey(key, name));
    return value.isValid() ? value.toString() : QString();
}

#endif

} // namespace platform
