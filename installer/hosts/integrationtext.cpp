/*
 * Builds the Maya and Houdini start-up texts for a folder. The Maya builders insert the folder as
 * given, so it must go through escapedForPython first; the Houdini lines have no escaping, so
 * isSafeHoudiniFolder must accept the folder before one is written.
 */
#include "installer/hosts/integrationtext.h"

namespace hosts {

const char MayaPathCall[] = "sys.path.append( importable_path(";
const char *const MayaPlaceholders[3] = {"__scriptpath__", "__scriptPath__", "__ScriptPath__"};

// For example, C:\it's becomes C:\\it\'s.
QString escapedForPython(const QString &folder)
{
    // Every character that could end the literal or start an escape is escaped, so the
    // literal's value is the folder.
    QString escaped = folder;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")); // first, so later escapes stay single
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return escaped;
}

QString filledBlockText(QString text, const QString &escapedDestFolder)
{
    for (const char *placeholder : MayaPlaceholders)
        text.replace(QLatin1String(placeholder), escapedDestFolder);
    return text;
}

QString mayaPathLine(const QString &escapedDestFolder)
{
    return "\tsys.path.append( importable_path(u'" + escapedDestFolder + "'))";
}

// Takes the unescaped folder and escapes it here; the call is searched without its leading tab, so
// indentation does not matter.
bool isMayaBlockRecord(const QByteArray &record, const QString &destFolder)
{
    const QString pathCall = "sys.path.append( importable_path(u'" + escapedForPython(destFolder) + "'))";
    return record.contains(Marker) && record.contains(pathCall.toUtf8());
}

bool isSafeHoudiniFolder(const QString &folder)
{
    return !folder.contains(QLatin1Char('"')) && !folder.contains(QLatin1Char('\n'))
        && !folder.contains(QLatin1Char('\r')) && !folder.contains(QLatin1Char(';'));
}

QString houdiniEnvLine(const QString &folder)
{
    // The uninstall matches this line byte for byte, so a changed character would leave blocks
    // already written in users' files.
    return "HOUDINI_PATH = \"" + folder + ";$HOUDINI_PATH;&\"";
}

QString earlierHoudiniEnvLine(const QString &folder)
{
    return "HOUDINI_PATH = \"" + folder + ";$HOUDINI_PATH\"";
}

} // namespace hosts
