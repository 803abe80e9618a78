// manager.cfg and the CPU-type probe: what a deployed plug-in learns about the client.

#include "installer/driver/plugininstaller.h"

#include "installer/driver/runstatus.h"
#include "platform/platformnames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

namespace {

constexpr int CpuTypeTimeoutMs = 30000;
constexpr int ConfigLineCount = 7;

QString toCinema4DForm(QString path, bool isCinema4D)
{
    return isCinema4D ? path.replace(QLatin1Char('/'), QLatin1Char('\\')) : path;
}

QStringList readConfigLines(QFile &file)
{
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    QStringList lines;
    for (int i = 0; i < ConfigLineCount; ++i)
        lines.append(stream.readLine()); // a missing line reads as empty
    return lines;
}

} // namespace

void PluginInstaller::readCpuType()
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationDirPath() + "/" + platform::cpuTypeFileName());
    process.open(QIODevice::ReadWrite); // a missing program just leaves the output empty
    process.waitForFinished(CpuTypeTimeoutMs);
    cpuType = process.readAllStandardOutput();
    // A program that hangs is killed here rather than by the destructor, which would warn.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

int PluginInstaller::writeConfig(QString filePath, QString clientVersion, bool isCinema4D)
{
    const QStringList expected = {
        userName,
        toCinema4DForm(localProjectsFolder, isCinema4D),
        toCinema4DForm(applicationDir + "/" + platform::launcherFileName(), isCinema4D),
        clientVersion,
        QString::fromLatin1(cpuType.toBase64(QByteArray::Base64UrlEncoding)),
        QStringLiteral("1"),
        copyTexFiles ? QStringLiteral("1") : QStringLiteral("0"),
    };

    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Text mode reads CR LF and LF alike; lines after the seventh are not compared.
        const QStringList current = readConfigLines(file);
        file.close();
        if (current == expected) {
            qDebug() << "not necessary to write cfg";
            return runstatus::Success;
        }
    } else {
        qDebug() << "cannot read config file, create new";
    }

    qDebug() << "161 write cfg file...";
    // Written beside and renamed over, so a full disk or a kill never leaves half a file.
    QSaveFile output(filePath);
    output.setDirectWriteFallback(true); // a locked folder with a writable file still works
    if (!output.open(QIODevice::WriteOnly | QIODevice::Text))
        return runstatus::ConfigFailed;
    QTextStream stream(&output);
    stream.setCodec("UTF-8");
    stream << expected.join(QLatin1Char('\n'));
    stream.flush();
    return output.commit() ? runstatus::Success : runstatus::ConfigFailed;
}
