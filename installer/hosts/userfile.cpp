#include "installer/hosts/userfile.h"

#include "platform/confineddelete.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

namespace hosts {

namespace {

// Reads the bytes through the same layers as a file opened in text mode with a UTF-8 stream,
// so the lines and the text are exactly what reading the file itself would give.
template<typename Reader>
void readAsText(const QByteArray &bytes, Reader reader)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&buffer);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    reader(stream);
}

} // namespace

UserFile UserFile::read(const QString &path, platform::LinkRule links)
{
    UserFile file;
    file.m_path = path;
    file.m_links = links;
    const platform::FileResult result = platform::readWholeFile(path, links, file.m_bytes, &file.m_state);
    file.m_status = result.status;
    file.m_error = result.errorString;
    return file;
}

QStringList UserFile::lines() const
{
    QStringList lines;
    readAsText(m_bytes, [&lines](QTextStream &stream) {
        while (!stream.atEnd())
            lines.append(stream.readLine());
    });
    return lines;
}

QString UserFile::text() const
{
    QString text;
    readAsText(m_bytes, [&text](QTextStream &stream) { text = stream.readAll(); });
    return text;
}

bool UserFile::replace(const QByteArray &content, QString &error) const
{
    if (!readable()) {
        error = m_error;
        return false;
    }
    platform::ReplaceRules rules;
    rules.links = m_links;
    const platform::FileResult result = platform::replaceFile(m_path, content, rules, &m_state);
    error = result.errorString;
    return result.ok();
}

QByteArray platformText(const QString &text)
{
    QByteArray bytes = text.toUtf8();
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

bool removeUserFile(const QString &path)
{
    // The folder may be a link the user made; the name in it is removed as it stands, a link
    // as a link.
    const QFileInfo info(path);
    using platform::ConfinedFolder;
    return ConfinedFolder(info.path(), ConfinedFolder::FolderLink::Follow).removeFile(info.fileName())
        == platform::ConfinedResult::Done;
}

} // namespace hosts
