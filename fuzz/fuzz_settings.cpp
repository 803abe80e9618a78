// settings.ini bytes through the reading of the client settings and the catalogue. The file is
// only ever read; every "pluginpaths" element gives its targets in order (six for "3dsmax",
// one otherwise), each a well-formed destination of the configured folder.

#include "client/clientfolder.h"
#include "fuzz/fuzzsupport.h"
#include "installer/catalogue/catalogue.h"
#include "installer/driver/clientsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QStringList>

namespace {

// An array "size" beyond this makes the reader build that many targets; such inputs are
// left out so that the run measures the parsing, not the allocator.
constexpr int MaxArraySize = 4096;

const QStringList &catalogueKeywords()
{
    static const QStringList keywords = {"3dsmax", "c4d", "c4d14", "c4d21", "blender", "blender28",
                                         "blender30", "xsi", "lightwave", "maya", "modo", "rhino",
                                         "revit", "houdini", "sketchup", "clarisse"};
    return keywords;
}

struct Element
{
    QString application;
    QString path;
};

QList<Element> readElements(int *size)
{
    const std::unique_ptr<QSettings> opened = client::openSettings();
    QSettings &settings = *opened;
    QList<Element> elements;
    *size = settings.beginReadArray("pluginpaths");
    for (int i = 0; i < *size && i <= MaxArraySize; ++i) {
        settings.setArrayIndex(i);
        elements.append({settings.value("application").toString(), settings.value("path").toString()});
    }
    settings.endArray();
    return elements;
}

void checkTarget(const PluginTarget &target, const Element &element)
{
    const QString detail = element.application + " | " + element.path + " | " + target.subFolder;
    FUZZ_CHECK(target.application == element.application && target.path == element.path, detail);
    FUZZ_CHECK(target.subFolder.isEmpty() || target.subFolder.startsWith('/'), detail);
    FUZZ_CHECK(target.destinationFolder() == element.path + target.subFolder, detail);
    if (catalogueKeywords().contains(element.application)) {
        FUZZ_CHECK(target.sourceFolder.startsWith(QCoreApplication::applicationDirPath() + "/plugins/"), detail);
        FUZZ_CHECK(target.version != catalogue::UnknownApplicationVersion, detail);
    } else {
        FUZZ_CHECK(target.sourceFolder.isEmpty() && target.subFolder.isEmpty(), detail);
        FUZZ_CHECK(target.version == catalogue::UnknownApplicationVersion, detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    static qint64 iteration = 0;
    const QByteArray ini(reinterpret_cast<const char *>(bytes), int(size));
    const QString path = client::settingsFilePath();
    if (!fuzz::writeBytes(path, ini))
        fuzz::fail("settings.ini written", path);
    // QSettings keeps parsed files by path and time stamp: a new stamp makes it read again.
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++iteration), QFileDevice::FileModificationTime);
    file.close();

    int arraySize = 0;
    const QList<Element> elements = readElements(&arraySize);
    if (arraySize > MaxArraySize)
        return -1;

    {
        const ClientSettings settings;
        settings.localProjectsValue();
        settings.copyTexFiles();
        QSettings raw(path, QSettings::IniFormat);
        raw.setIniCodec("UTF-8");
        const QVariant loggedOut = raw.value("UserData/loggedOut");
        if (!loggedOut.isNull() && loggedOut.toBool())
            FUZZ_CHECK(settings.userName().isEmpty(), settings.userName());

        const PluginTargetList &targets = settings.targets();
        int index = 0;
        for (const Element &element : elements) {
            const int expected = element.application == "3dsmax" ? 6 : 1;
            FUZZ_CHECK(index + expected <= targets.size(), element.application);
            for (int i = 0; i < expected; ++i)
                checkTarget(targets.at(index + i), element);
            index += expected;
        }
        FUZZ_CHECK(index == targets.size(), QString::number(targets.size()));
    }
    // Neither reading writes the file back.
    FUZZ_CHECK(fuzz::readBytes(path) == ini, path);
    return 0;
}
