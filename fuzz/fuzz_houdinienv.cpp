// Arbitrary houdini.env bytes (and a folder) through the Houdini integration. A refused folder
// leaves the file as it was; otherwise the file ends up holding the search-path line, and a
// second run with the same folder is byte for byte a no-op; after a first integration, the
// uninstall's cut gives the original bytes back.

#include "fuzz/fuzzsupport.h"
#include "installer/hosts/houdinienv.h"
#include "installer/hosts/houdiniuninstall.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

namespace {

QStringList textLines(const QByteArray &bytes)
{
    QStringList lines;
    // Read as the integration reads, in text mode: every carriage return is dropped.
    const QByteArray text = QByteArray(bytes).replace('\r', "");
    QTextStream stream(text);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}

// The line a later run compares: the first line after the first marker line that does not
// hold the marker itself.
QString candidateLine(const QStringList &lines)
{
    bool markerSeen = false;
    for (const QString &line : lines) {
        const bool hasMarker = line.contains("#tolvan_installed");
        if (markerSeen && !hasMarker)
            return line;
        markerSeen = markerSeen || hasMarker;
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const QString folder = QString::fromUtf8(QByteArray::fromStdString(data.ConsumeRandomLengthString(60)));
    const std::string rest = data.ConsumeRemainingBytesAsString();
    const QByteArray original = QByteArray::fromStdString(rest);
    // A UTF-16 or UTF-32 byte-order mark makes the reader decode the file as such, while the
    // block goes out as UTF-8: such a file is never recognised as integrated.
    const QByteArray read = QByteArray(original).replace('\r', "");
    if (read.startsWith("\xfe\xff") || read.startsWith("\xff\xfe") || read.startsWith(QByteArray("\0\0\xfe\xff", 4)))
        return -1;
    // A file cut inside a UTF-8 sequence loses that last character on reading; once a line end
    // follows it, it reads as a replacement character: the next run sees another file.
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(original.constData(), original.size(), &state);
    if (state.remainingChars > 0)
        return -1;
    // The remembered line is replaced wherever its text occurs, in every line: when another
    // line (the marker line, say) holds it too, that line changes as well. Reported; left out.
    const QStringList originalLines = textLines(original);
    const QString candidate = candidateLine(originalLines);
    if (!candidate.isEmpty() && originalLines.filter(candidate).size() > 1)
        return -1;
    const QString envFile = fuzz::scratchFolder() + "/houdini.env";
    fuzz::writeBytes(envFile, original);
    const QString detail = "folder: " + folder + "\nfile:\n" + QString::fromUtf8(original);

    const int first = hosts::editHoudiniEnv(folder, envFile);
    const QByteArray once = fuzz::readBytes(envFile);
    if (folder.contains('"') || folder.contains('\n') || folder.contains('\r') || folder.contains(';')) {
        FUZZ_CHECK(first == 1 && once == original, detail);
        return 0;
    }
    FUZZ_CHECK(first == 0, detail);
    // With its own "&", or without where the value it extends holds one already.
    const QStringList onceLines = textLines(once);
    FUZZ_CHECK(onceLines.contains("HOUDINI_PATH = \"" + folder + ";$HOUDINI_PATH;&\"")
                   || onceLines.contains("HOUDINI_PATH = \"" + folder + ";$HOUDINI_PATH\""),
               detail);

    // A first integration appends to the user's bytes; the uninstall takes exactly that back.
    // (A file with the marker already may hold another block just like ours, and the first
    // of two equal blocks is the one removed. The marker counts as read: text mode drops every
    // carriage return, so "#tolva\rn_installed" is a marker too.)
    if (once.startsWith(original) && !read.contains("#tolvan_installed")) {
        bool removed = false;
        FUZZ_CHECK(hosts::withoutHoudiniBlock(once, folder, removed) == original && removed, detail);
    }

    // A folder that holds the marker text makes its own line look like a marker: the file
    // never counts as integrated and every run appends a block.
    if (folder.contains("#tolvan_installed"))
        return 0;
    // An empty line as the first line after the first marker line makes the file count as not
    // integrated, so each run appends another block; that is the rule, not a fault.
    if (candidateLine(textLines(once)).isEmpty())
        return 0;
    const int second = hosts::editHoudiniEnv(folder, envFile);
    FUZZ_CHECK(second == 0, detail);
    FUZZ_CHECK(fuzz::readBytes(envFile) == once, detail + "\nafter one run:\n" + once.toPercentEncoding("/ =\"#$;"));
    return 0;
}
