#include "installer/log/logfile.h"

#include <QByteArray>
#include <QString>

bool LogFile::open(const QString &path)
{
    m_file.close();
    m_file.setFileName(path);
    // Unbuffered: each write reaches the system at once, in one call for the whole line.
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void LogFile::appendLine(const QString &text)
{
    if (!m_file.isOpen())
        return;
    // The bytes a UTF-8 QTextStream wrote with Qt::endl: the same conversion ('?' for a lone
    // surrogate, no byte-order mark), then LF.
    QByteArray line = text.toUtf8();
    line.append('\n');
    m_file.write(line); // a lost line is all a failure costs
}
