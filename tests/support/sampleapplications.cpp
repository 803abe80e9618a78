/*
 * Turns a text table into SampleApplication records, and those records into settings bytes and
 * destination paths. The table is read and parsed on first use, and both lists stay in
 * function-level statics, so later calls return the same objects. The records hold bare pointers
 * into the row bytes, so the rows must outlive them and stay unchanged.
 */
#include "tests/support/sampleapplications.h"

#include "tests/support/settingsbuilder.h"

#include <QByteArrayList>
#include <QFile>
#include <QtGlobal>

namespace {

// The rows of the sample applications file, kept for the life of the test so that the
// SampleApplication fields may point into them.
const QList<QByteArrayList> &sampleRows()
{
    static const QList<QByteArrayList> rows = [] {
        QList<QByteArrayList> read;
        QFile file(QStringLiteral(SAMPLE_APPLICATIONS_FILE));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", SAMPLE_APPLICATIONS_FILE);
        for (const QByteArray &line : file.readAll().split('\n')) {
            // A newline at the end of the file leaves an empty last piece, which is dropped here
            // along with comment lines.
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QByteArrayList fields = line.split('|');
            // A record takes the first six fields. The seventh must still be there, though it may
            // be empty, since split() keeps empty pieces.
            if (fields.size() != 7)
                qFatal("%s: not seven fields: %s", SAMPLE_APPLICATIONS_FILE, line.constData());
            read.append(fields);
        }
        return read;
    }();
    return rows;
}

} // namespace

const QList<SampleApplication> &sampleApplications()
{
    static const QList<SampleApplication> applications = [] {
        QList<SampleApplication> list;
        for (const QByteArrayList &row : sampleRows())
            list.append({row[0].constData(), row[1].constData(), row[2].constData(), row[3].constData(),
                         row[4].constData(), row[5].constData()});
        return list;
    }();
    return applications;
}

const SampleApplication &sampleApplication(const char *keyword)
{
    for (const SampleApplication &application : sampleApplications()) {
        if (qstrcmp(application.keyword, keyword) == 0)
            return application;
    }
    // qFatal() does not return, so an unknown keyword ends the test program and no value is needed
    // here.
    qFatal("no sample application %s", keyword);
}

QByteArray sampleSettings(const QString &machine, const QList<SampleApplication> &applications)
{
    SettingsBuilder settings;
    settings.user("artist").projectsFolder("/projects/artist");
    for (const SampleApplication &a : applications)
        settings.version(a.versionKey, a.version);
    // The caller's order decides the numbering: the first application becomes entry 1 of the path
    // array.
    for (const SampleApplication &a : applications)
        settings.pluginPath(a.keyword, machine + "/" + QString::fromUtf8(a.folder));
    return settings;
}

QByteArray allSampleSettings(const QString &machine)
{
    return sampleSettings(machine, sampleApplications());
}

QStringList sampleDestinations(const QString &machine)
{
    QStringList destinations;
    for (const SampleApplication &a : sampleApplications()) {
        const QString folder = machine + "/" + a.folder;
        // One row gives six destinations here, from folder/CHS + subFolder to folder/KOR +
        // subFolder, in this fixed order.
        if (qstrcmp(a.keyword, "3dsmax") == 0) {
            for (const char *language : {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"})
                destinations << folder + "/" + language + a.subFolder;
        } else {
            destinations << folder + a.subFolder;
        }
    }
    return destinations;
}
