#include "launcher/mainwindow.h"
#include "ui_mainwindow.h"

#include "client/clientfolder.h"
#include "launcher/pluginstarterinterface.h"
#include "platform/platformnames.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QStringList>
#include <QVBoxLayout>

// The icon lives in this static library; without the call the linker would drop it.
static void initLauncherResources()
{
    Q_INIT_RESOURCE(launcher);
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , pluginPath(platform::pluginStarterRelativePath())
{
    ui->setupUi(this);
    static const bool resourcesReady = (initLauncherResources(), true);
    Q_UNUSED(resourcesReady)
    setWindowIcon(QIcon(QStringLiteral("://skifficon_weiss.png")));

    const QString appDir = client::applicationFolder();
    const std::unique_ptr<QSettings> settings = client::openSettings();
    bool reinstall = false;
    if (QFile::exists(appDir + QStringLiteral("/reinstall.txt"))) {
        qDebug() << "reinstall.txt found";
        reinstall = true;
    }
    const QString configured = settings->value(QStringLiteral("plugins/pluginStarter"), QVariant()).toString();
    if (!configured.isEmpty() && !reinstall)
        pluginPath = appDir + QStringLiteral("/plugins/") + configured;

    connect(QCoreApplication::instance(), SIGNAL(applicationVersionChanged()), this, SIGNAL(appRefreshSignal()));
    connect(QCoreApplication::instance(), SIGNAL(applicationNameChanged()), this, SIGNAL(exitApplicationSignal()));

    loadStarterPlugin();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::loadStarterPlugin()
{
    pluginLoader = new QPluginLoader(this);
    // Against the application folder, never the working directory: a start from a folder that
    // holds a planted plugins/ library must not run it.
    const QDir appDir(client::applicationFolder());
    pluginFile = QFileInfo(appDir, pluginPath).absoluteFilePath();
    pluginLoader->setFileName(pluginFile);
    pluginLoader->load();
    QObject *instance = pluginLoader->instance();
    if (instance)
        pluginInterface = qobject_cast<PluginStarterInterface *>(instance);
    else
        qDebug() << pluginLoader->errorString();

    if (!pluginInterface) {
        hostWithoutPlugin();
        return;
    }
    qDebug() << "plug-in: loaded" << pluginFile;
    connect(this, SIGNAL(unloadPluginsSignal()), pluginInterface->pluginObject(), SLOT(unloadPlugins()));
    connect(this, SIGNAL(loadPluginsSignal()), pluginInterface->pluginObject(), SLOT(loadAndConnectPlugins()));
    connect(pluginInterface->pluginObject(), SIGNAL(readyForExitSignalToLoader(bool)), this, SLOT(exitApplication(bool)));
    connect(this, SIGNAL(appRefreshSignal()), pluginInterface->pluginObject(), SIGNAL(appRefreshSignal()));
    connect(this, SIGNAL(exitApplicationSignal()), pluginInterface->pluginObject(), SIGNAL(exitSignal()));
}

// Without the plug-in nothing would ever end the running instance, and the user would never
// learn why the client did not start. The window says it at once, and again at every later
// start.
void MainWindow::hostWithoutPlugin()
{
    // The loader has no error of its own for a library without the interface ("Unknown error").
    const QString reason = pluginLoader->isLoaded()
            ? QStringLiteral("The file is a Qt plug-in, but not the client's: it does not offer the interface ")
                    + QLatin1String(PluginStarterInterface_iid) + QLatin1Char('.')
            : pluginLoader->errorString();
    qDebug() << "plug-in: not loaded:" << pluginFile << reason;
    const QString headline = QStringLiteral("The render client cannot start: its plug-in could not be loaded.");
    const QString remedy = QStringLiteral("Reinstall the client to restore the plug-in.");
    const QString file = QDir::toNativeSeparators(pluginFile);
    loaderDetails = QStringLiteral("%1\n\nFile: %2\nReason: %3\n\n%4").arg(headline, file, reason, remedy);

    setWindowTitle(QStringLiteral("Skiff"));
    // Nothing to offer there; an empty strip would only puzzle.
    ui->mainToolBar->hide();
    ui->statusBar->hide();
    auto *layout = new QVBoxLayout(ui->centralWidget);
    auto *body = new QLabel(QStringLiteral("%1\n%2").arg(headline, remedy), ui->centralWidget);
    body->setObjectName(QStringLiteral("missingPluginText"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body);
    // A path has no blanks to wrap at: the details wrap anywhere, and are never cut.
    auto *details = new QPlainTextEdit(ui->centralWidget);
    details->setObjectName(QStringLiteral("missingPluginDetails"));
    details->setReadOnly(true);
    details->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    details->setPlainText(QStringLiteral("File: %1\nReason: %2").arg(file, reason));
    layout->addWidget(details);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, ui->centralWidget);
    buttons->setObjectName(QStringLiteral("missingPluginButtons"));
    QPushButton *copy = buttons->addButton(QStringLiteral("Copy details"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyDetailsButton"));
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeButton"));
    connect(copy, SIGNAL(clicked()), this, SLOT(slotCopyLoaderDetails()));
    connect(buttons, SIGNAL(rejected()), this, SLOT(close()));
    layout->addWidget(buttons);

    connect(this, SIGNAL(appRefreshSignal()), this, SLOT(slotShowLoaderError()));
    connect(this, SIGNAL(exitApplicationSignal()), QCoreApplication::instance(), SLOT(quit()));
    slotShowLoaderError();
}

void MainWindow::slotShowLoaderError()
{
    qDebug() << "plug-in: the window about the missing plug-in is shown";
    // A minimised window stays out of sight however often it is raised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::slotCopyLoaderDetails()
{
    QGuiApplication::clipboard()->setText(loaderDetails);
}

void MainWindow::exitApplication(bool restart)
{
    qDebug() << "exitApplication loader" << restart;
    const QString program = client::applicationFolder() + QLatin1Char('/') + platform::launcherFileName();
    if (restart)
        QProcess::startDetached(program, QStringList{QStringLiteral("updaterestart")});
    QCoreApplication::quit();
}

void MainWindow::readyForExitSlot()
{
    qDebug() << "readyforexitslot loader";
    close();
}

void MainWindow::pluginsUnloadedSlot()
{
    qDebug() << "all plugins have been unloaded, can unload starter plugin now if necessary";
}
