#pragma once

// Shared by the fuzz targets: one application object, a quiet log, a scratch folder, and a
// check that aborts with the failed invariant so libFuzzer keeps the input.

#include <QByteArray>
#include <QString>

namespace fuzz {

// Creates the QCoreApplication once (call from LLVMFuzzerInitialize) and silences qDebug(),
// which the installer code uses on every step.
void initApplication(int *argc, char ***argv);

// A folder of its own below the system's temporary folder, removed at exit.
QString scratchFolder();

bool writeBytes(const QString &path, const QByteArray &bytes);
// The file's bytes; a missing file gives no bytes and exists false.
QByteArray readBytes(const QString &path, bool *exists = nullptr);

// Prints the invariant and the detail, then aborts.
[[noreturn]] void fail(const char *invariant, const QString &detail = QString());

} // namespace fuzz

#define FUZZ_CHECK(condition, detail) \
    do { \
        if (!(condition)) \
            fuzz::fail(#condition, (detail)); \
    } while (false)
