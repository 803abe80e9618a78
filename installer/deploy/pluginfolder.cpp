#include "installer/deploy/pluginfolder.h"

#include "installer/deploy/copyfolder.h"
#include "installer/deploy/emptyfolders.h"
#include "installer/deploy/journalappend.h"
#include "installer/deploy/uninstall.h"
#include "platform/systemerror.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"
#include "safefiles/filereplace.h"

#include <QDebug>
#include <QTextStream>

namespace deploy {

const char VersionFileName[] = "version.txt";
const char ConfigFileName[] = "manager.cfg";
const char JournalFileName[] = "uninstall.ini";

namespace {

using safefiles::ConfinedFolder;

constexpr int UnreadableVersion = -1;

// The sub-folder of a target split into the folders above the plug-in folder (relative to the
// application folder, empty when there are none) and the plug-in folder's own name (empty for
// a target whose plug-in folder is the application folder itself).
struct SubFolderParts
{
    QString above;
    QString own;
};

SubFolderParts splitSubFolder(const QString &subFolder)
{
    QString relative = subFolder;
    while (relative.startsWith('/'))
        relative.remove(0, 1);
    while (relative.endsWith('/'))
        relative.chop(1);
    const int slash = relative.lastIndexOf('/');
    return {slash < 0 ? QString() : relative.left(slash), relative.mid(slash + 1)};
}

} // namespace

PluginFolder::PluginFolder(const PluginTarget &target)
    : m_target(target)
    // Each stays closed until it is opened, so that every operation in it is refused.
    , m_application(new ConfinedFolder(QString()))
    , m_parent(new ConfinedFolder(QString()))
    , m_plugin(new ConfinedFolder(QString()))
{
    open(false);
}

PluginFolder::~PluginFolder() = default;

void PluginFolder::open(bool make)
{
    using Missing = ConfinedFolder::MissingFolders;
    const Missing missing = make ? Missing::Make : Missing::Leave;
    if (!m_application->isOpen()) {
        m_application.reset(new ConfinedFolder(m_target.path, ConfinedFolder::FolderLink::Trusted, missing));
        m_refusedLink = m_application->refusedLink();
    }
    const SubFolderParts parts = splitSubFolder(m_target.subFolder);
    if (isRefused() || !m_application->isOpen() || parts.own.isEmpty())
        return;
    ConfinedFolder *parent = m_application.get();
    if (!parts.above.isEmpty()) {
        if (!m_parent->isOpen()) {
            m_parent.reset(new ConfinedFolder(*m_application, parts.above, ConfinedFolder::FolderLink::Trusted, missing));
            m_refusedLink = m_parent->refusedLink();
        }
        parent = m_parent.get();
    }
    if (isRefused() || !parent->isOpen() || m_plugin->isOpen())
        return;
    // Our own folder: a link in its place goes as a link and a real folder is made there. Said,
    // so that support learns why the folder the link led to kept its files.
    if (make) {
        const bool wasLink = safefiles::entryKind(*parent, parts.own) == safefiles::EntryKind::Link;
        if (parent->makeFolder(parts.own, m_madeNow) != safefiles::ConfinedResult::Done)
            m_madeNow = false;
        else if (wasLink && m_madeNow)
            qDebug() << "a link stood in place of the plugin folder, replaced by a folder:" << path();
    }
    m_plugin.reset(new ConfinedFolder(*parent, parts.own));
}

bool PluginFolder::exists() const
{
    return !isRefused() && pluginFolder().isOpen();
}

bool PluginFolder::look()
{
    if (!isRefused() && !exists())
        open(false);
    return exists();
}

bool PluginFolder::inPlace() const
{
    if (m_target.subFolder.isEmpty())
        return exists(); // the application folder itself, which may be a link the user made
    if (!exists())
        return false; // never opened (refused, or not there): nothing was swapped
    if (startUpFolder().holdsEntry(splitSubFolder(m_target.subFolder).own, *m_plugin))
        return true;
    qDebug() << "plugin folder swapped since it was opened:" << path();
    return false;
}

bool PluginFolder::make()
{
    if (isRefused())
        return false;
    if (!exists())
        open(true);
    if (exists())
        return true;
    // Taken before anything else runs: the failing call of the walk is the last one.
    const int error = platform::lastSystemError();
    m_makeFailure = error != 0 ? platform::systemErrorText(error) : QStringLiteral("refused");
    return false;
}

ConfinedFolder &PluginFolder::pluginFolder() const
{
    return m_target.subFolder.isEmpty() ? *m_application : *m_plugin;
}

ConfinedFolder &PluginFolder::startUpFolder() const
{
    return splitSubFolder(m_target.subFolder).above.isEmpty() ? *m_application : *m_parent;
}

ConfinedFolder &PluginFolder::applicationFolder() const
{
    return *m_application;
}

int PluginFolder::installedVersion() const
{
    if (!exists())
        return UnreadableVersion;
    // The number as a text stream reads it (UTF-8, a byte order mark skipped, CR LF as LF).
    QByteArray firstLine;
    if (safefiles::readFirstLine(pluginFolder(), QLatin1String(VersionFileName),
                                firstLine)
            .status
        != safefiles::FileStatus::Done)
        return UnreadableVersion;
    QString line;
    safefiles::readAsText(firstLine, [&line](QTextStream &stream) { line = stream.readLine(); });
    bool ok = false;
    const int version = line.toInt(&ok, 10);
    return ok ? version : UnreadableVersion;
}

QString PluginFolder::configPath() const
{
    return path() + '/' + QLatin1String(ConfigFileName);
}

safefiles::FileResult PluginFolder::readConfig(QByteArray &content, qint64 maxSize) const
{
    // manager.cfg lies in our own folder: a link or FIFO there is never opened, only replaced.
    return safefiles::readWholeFile(pluginFolder(), QLatin1String(ConfigFileName),
                                   safefiles::LinkRule::ReplaceLink, content, nullptr, maxSize);
}

safefiles::FileResult PluginFolder::writeConfig(const QByteArray &content) const
{
    // Written beside and renamed over, without a sync: a full disk or a kill never leaves half
    // a file, and a power cut costs at most this newest content, which the next run rewrites.
    safefiles::ReplaceRules rules;
    rules.links = safefiles::LinkRule::ReplaceLink;
    rules.inPlaceWhenFolderLocked = true; // a locked folder with a writable file still works
    if (!inPlace())
        return {safefiles::FileStatus::Refused, QStringLiteral("plugin folder swapped")};
    return safefiles::replaceFile(pluginFolder(), QLatin1String(ConfigFileName), content, rules);
}

CopyResult PluginFolder::deploy(const QString &source, OutsideFile outsideFile)
{
    if (!source.isEmpty() && !inPlace())
        return CopyCannotRemoveOrOpenJournal;
    // An empty sub-folder names the application's own folder, shared with other vendors.
    const MadeFolders madeFolders = m_target.subFolder.isEmpty() ? MadeFolders::Journaled : MadeFolders::Unlisted;
    return copyFolder(source, pluginFolder(), m_madeNow, madeFolders, outsideFile);
}

CopyResult PluginFolder::markCurrent(const QString &source)
{
    if (!inPlace())
        return CopyMissingAfterCopy;
    return deployVersionFile(source, pluginFolder());
}

bool PluginFolder::startUninstall()
{
    if (isRefused() || (exists() && !inPlace()))
        return false;
    // The plug-in stops being current before anything of it is undone, so that an uninstall
    // killed half-way leaves a plug-in that the next install deploys and ties in again.
    ConfinedFolder &plugin = pluginFolder();
    if (journalLists(plugin, path() + '/' + QLatin1String(VersionFileName)))
        plugin.removeFile(QLatin1String(VersionFileName));
    return true;
}

UninstallResult PluginFolder::finishUninstall()
{
    ConfinedFolder &plugin = pluginFolder();
    // An empty sub-folder names the application folder itself (SketchUp's Plugins folder,
    // shared with other vendors): only the folders our files were in are ours there.
    const bool sharedFolder = m_target.subFolder.isEmpty();
    const QStringList journaledFolders = sharedFolder ? journaledSubFolders(plugin) : QStringList();
    const UninstallResult result = uninstallPlugin(plugin);
    if (sharedFolder) {
        removeEmptySubFolders(plugin, journaledFolders);
        return result;
    }
    removeEmptyFoldersBelow(plugin);
    // Closed before the folder itself goes: on Windows the held folder cannot be deleted.
    m_plugin.reset(new ConfinedFolder(QString()));
    startUpFolder().removeEmptyFolder(splitSubFolder(m_target.subFolder).own);
    return result;
}

} // namespace deploy
