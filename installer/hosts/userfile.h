#pragma once

// Reading and replacing the user's start-up files (userSetup.py, houdini.env). They are
// read in text mode as UTF-8; a replacement is written beside the file and renamed over it,
// so a failure half-way (a full disk, a killed process) never leaves the user's file cut off.

#include <QString>

class QByteArray;
class QSaveFile;
class QStringList;
class QTextStream;

namespace hosts {

// The file's lines without their line ends; false when it is missing or cannot be opened.
bool readUserLines(const QString &path, QStringList &lines);

// The whole file as text; empty when it cannot be opened.
QString readUserText(const QString &path);

// The file's bytes exactly as they are. A missing file gives no bytes and true; false when
// the file exists but cannot be read (error tells why).
bool readUserBytes(const QString &path, QByteArray &bytes, QString &error);

// Opens file (set up on the user's path) to replace it; the permissions of an existing file
// carry over to the replacement. False, with the reason in errorString(), before anything is written.
bool openReplacement(QSaveFile &file);

// Attaches stream to an open replacement: UTF-8, with the platform's line ends from here on.
// Bytes written to the file before this call stay exactly as they were given.
void startText(QSaveFile &file, QTextStream &stream);

// Replaces the user's file by exactly these bytes, beside it and renamed over it. False, with
// the reason in error, when the file is left as it was.
bool replaceUserBytes(const QString &path, const QByteArray &bytes, QString &error);

// Removes a user's file that the uninstall found to be ours alone.
bool removeUserFile(const QString &path);

} // namespace hosts
