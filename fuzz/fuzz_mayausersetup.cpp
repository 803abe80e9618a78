// Arbitrary userSetup.py and block-file bytes through the Maya merge. Every user line before
// the integrated block survives, a first integration backs the user's file up as it was, and
// with a block that carries the marker and the path line, a second run changes nothing.

#include "fuzz/fuzzsupport.h"
#include "installer/hosts/mayausersetup.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

const char Marker[] = "#tolvan_installed";
const char PathCall[] = "sys.path.append( importable_path(";

QStringList textLines(const QByteArray &bytes)
{
    QStringList lines;
    QTextStream stream(bytes);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}

// The path line a later run looks for: the last one at or after the first marker line.
QString rememberedPathLine(const QStringList &lines)
{
    bool markerSeen = false;
    QString pathLine;
    for (const QString &line : lines) {
        markerSeen = markerSeen || line.contains(Marker);
        if (markerSeen && line.contains(PathCall))
            pathLine = line;
    }
    return pathLine;
}

// What a block must carry for a merge to be recognised later: a marker line and, as the last
// path line at or after it, the path line with a placeholder. No old-style or shelf parts.
bool isCompleteBlock(const QStringList &lines)
{
    const QString joined = lines.join('\n');
    if (joined.contains("tolvanshelf.init()") || joined.contains("searchTab()"))
        return false;
    const QString pathLine = rememberedPathLine(lines);
    for (const char *placeholder : {"__scriptpath__", "__scriptPath__", "__ScriptPath__"}) {
        if (pathLine.contains(QString("sys.path.append( importable_path(u'") + placeholder + "'))"))
            return true;
    }
    return false;
}

// The path update replaces the remembered line wherever its text appears, so a marker line
// that holds it can lose the marker (F2).
bool markerLineHoldsPathLine(const QStringList &lines, const QString &pathLine)
{
    for (const QString &line : lines) {
        if (line.contains(Marker) && line.contains(pathLine))
            return true;
    }
    return false;
}

// A file's bytes as text for a report, NUL bytes and all.
QString shown(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// A UTF-16 or UTF-32 byte-order mark, also behind carriage returns that text mode drops,
// makes the reader decode the file as such while the block goes out as UTF-8 (F5): the
// merge's reading rule, so such files are left out.
bool inOtherEncoding(const QByteArray &bytes)
{
    const QByteArray read = QByteArray(bytes).replace('\r', "");
    return read.startsWith("\xfe\xff") || read.startsWith("\xff\xfe") || read.startsWith(QByteArray("\0\0\xfe\xff", 4));
}

int firstMarkerLine(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(Marker))
            return i;
    }
    return int(lines.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initApplication(argc, argv);
    for (const char *folder : {"/maya/2024/scripts/tolvan", "/it's/2024/scripts/tolvan", "/back\\slash/2024/scripts/tolvan"})
        QDir().mkpath(fuzz::scratchFolder() + folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    static const char *const folders[] = {"/maya/2024/scripts/tolvan", "/it's/2024/scripts/tolvan",
                                          "/back\\slash/2024/scripts/tolvan"};
    const QString destFolder = fuzz::scratchFolder() + data.PickValueInArray(folders);
    const bool hasUserFile = data.ConsumeBool();
    const QByteArray block = QByteArray::fromStdString(data.ConsumeRandomLengthString(600));
    const QByteArray original = QByteArray::fromStdString(data.ConsumeRemainingBytesAsString());
    if (inOtherEncoding(block) || inOtherEncoding(original))
        return -1;

    const QString setupFile = destFolder + "/tolvan_userSetup.py";
    const QString userFile = destFolder + "/../userSetup.py";
    const QString backupFile = destFolder + "/userSetup.py.tolvanbackup";
    QFile::remove(backupFile);
    // What an earlier input's integration put on record is not of this one.
    QFile::remove(destFolder + "/userSetup.py.tolvanblock");
    QFile::remove(userFile);
    fuzz::writeBytes(setupFile, block);
    if (hasUserFile)
        fuzz::writeBytes(userFile, original);
    const QString detail = destFolder + "\nblock:\n" + shown(block) + "\nuserSetup.py:\n"
        + (hasUserFile ? shown(original) : QString("(none)"));

    // Text mode drops every carriage return on reading, also one inside a line.
    const QStringList before = textLines(QByteArray(original).replace('\r', ""));
    const QString oldPathLine = rememberedPathLine(before);
    const bool integrated = hasUserFile && !oldPathLine.isEmpty();

    const int first = hosts::copyMayaUserSetup(setupFile, destFolder);
    bool exists = false;
    const QByteArray once = fuzz::readBytes(userFile, &exists);
    const QStringList after = textLines(QByteArray(once).replace('\r', ""));

    if (!integrated && hasUserFile) {
        FUZZ_CHECK(fuzz::readBytes(backupFile) == original, detail);
        FUZZ_CHECK(once.startsWith(original), detail + "\nafter one run:\n" + shown(once));
    }
    // The user's lines before the block; the last one may be joined by the block when it has
    // no line end. The path update rewrites every line that holds the remembered path line.
    int kept = firstMarkerLine(before);
    if (kept == before.size() && !original.endsWith('\n'))
        kept = qMax(0, kept - 1);
    for (int i = 0; i < kept && hasUserFile; ++i) {
        if (integrated && before.at(i).contains(oldPathLine))
            continue;
        FUZZ_CHECK(i < after.size() && after.at(i) == before.at(i), detail + "\nline " + QString::number(i));
    }

    if (!isCompleteBlock(textLines(block)) && !integrated)
        return 0;
    // Left to the merge's own rules: an old block is replaced anew on every run, and a marker
    // line that holds the path line's text (or is the path line) loses the marker to the path update.
    if (integrated && (textLines(block).join('\n').contains("tolvanshelf.init()") || markerLineHoldsPathLine(before, oldPathLine)))
        return 0;
    FUZZ_CHECK(first == 0 && exists, detail);
    const int second = hosts::copyMayaUserSetup(setupFile, destFolder);
    FUZZ_CHECK(second == 0, detail);
    FUZZ_CHECK(fuzz::readBytes(userFile) == once, detail + "\nafter one run:\n" + shown(once));
    return 0;
}
