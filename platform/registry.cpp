#include "platform/registry.h"

#include <QSettings>

#ifdef Q_OS_WIN
#include "platform/registrywin32.h"
#else
#include <QDir>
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
        win32::setStrings64(nativeHive, key.toStdWString(), nativeValues);
        return;
    }
    QSettings settings(hiveName(hive) + "\\" + key, QSettings::NativeFormat);
    for (const RegistryString &value : values)
        settings.setValue(value.name, value.data);
}

QString registryString(RegistryHive hive, RegistryView view, const QString &key, const QString &name)
{
    const QSettings::Format format = view == RegistryView::Native64 ? QSettings::Registry64Format
                                                                     : QSettings::NativeFormat;
    const QSettings settings(hiveName(hive) + "\\" + key, format);
    const QVariant value = settings.value(name);
    return value.isValid() ? value.toString() : QString();
}

QString registryStandInFile(RegistryHive)
{
    return QString();
}

#else

namespace {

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
    return configFolder + "/Skiff/registry/" + hiveName(hive) + ".ini";
}

void setRegistryStrings(RegistryHive hive, RegistryView, const QString &key, const RegistryStrings &values)
{
    const QString file = registryStandInFile(hive);
    if (file.isEmpty())
        return;
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
    for (const RegistryString &value : values)
        settings.setValue(standInKey(key, value.name), value.data);
    settings.sync(); // an unwritable hive fails silently, like one without administrator rights
}

QString registryString(RegistryHive hive, RegistryView, const QString &key, const QString &name)
{
    const QString file = registryStandInFile(hive);
    if (file.isEmpty())
        return QString();
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec(QTextCodec::codecForName("UTF-8"));
    const QVariant value = settings.value(standInKey(key, name));
    return value.isValid() ? value.toString() : QString();
}

#endif

} // namespace platform
