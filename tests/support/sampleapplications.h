#pragma once

// One configured application per catalogue row, with the sample payload's versions, and the
// settings.ini that configures them below a fake machine folder. The rows come from
// sampleapplications.txt beside this file, which scripts/demo, bench/workload.py and the
// Windows tests read too.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct SampleApplication
{
    const char *keyword;
    const char *folder;     // below the fake machine's root
    const char *subFolder;  // the catalogue's destination below it ("/<lang>..." for 3ds Max)
    const char *versionKey;
    const char *version;    // as the sample payload ships it
    const char *payload;    // the payload's source folder below plugins/
};

const QList<SampleApplication> &sampleApplications();
const SampleApplication &sampleApplication(const char *keyword);

// The user "artist", projects folder "/projects/artist" and the given applications in order.
QByteArray sampleSettings(const QString &machine, const QList<SampleApplication> &applications);
QByteArray allSampleSettings(const QString &machine);

// Every destination folder an install of all sample applications deploys to, in order.
QStringList sampleDestinations(const QString &machine);
