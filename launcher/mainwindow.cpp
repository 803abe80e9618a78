#include "launcher/mainwindow.h"
#include "ui_mainwindow.h"

#include "client/clientfolder.h"
#include "launcher/pluginstarterinterface.h"
#include "platform/platformnames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPluginLoader>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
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

    const QString appDir = QCoreApplication::applicationDirPath();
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
    const QDir appDir(QCoreApplication::applicationDirPath());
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
    connect(this, SIGNAL(unloadPluginsSignal()), pluginInterface->pluginObject(), SLOT(unloadPlugins()));
    connect(this, SIGNAL(loadPluginsSignal()), pluginInterface->pluginObject(), SLOT(loadAndConnectPlugins()));
    connect(pluginInterface->pluginObject(), SIGNAL(readyForExitSignalToLoader(bool)), this, SLOT(exitApplication(bool)));
    connect(this, SIGNAL(appRefreshSignal()), pluginInterface->pluginObject(), SIGNAL(appRefreshSignal()));
    connect(this, SIGNAL(exitApplicationSignal()), pluginInterface->pluginObject(), SIGNAL(exitSignal()));
}

// Without the plug-in nothing would ever end the running instance, and the user would never
// learn why the client did not start.
void MainWindow::hostWithoutPlugin()
{
    loaderError = pluginLoader->errorString();
    const QString reason = pluginLoader->isLoaded()
            ? QStringLiteral("The file is not the client's plug-in: it does not offer the launcher's interface.")
            : loaderError;
    setWindowTitle(QStringLiteral("Skiff"));
    auto *body = new QLabel(ui->centralWidget);
    body->setObjectName(QStringLiteral("missingPluginText"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setText(QStringLiteral("The render client cannot start: its plug-in could not be loaded.\n\n"
                                 "File: %1\nReason: %2\n\n"
                                 "Reinstall the client to restore the plug-in.")
                          .arg(QDir::toNativeSeparators(pluginFile), reason));
    auto *layout = new QVBoxLayout(ui->centralWidget);
    layout->addWidget(body);
    connect(this, SIGNAL(appRefreshSignal()), this, SLOT(slotShowLoaderError()));
    connect(this, SIGNAL(exitApplicationSignal()), QCoreApplication::instance(), SLOT(quit()));
}

void MainWindow::slotShowLoaderError()
{
    show();
    raise();
    activateWindow();
    ui->statusBar->showMessage(loaderError);
}

void MainWindow::exitApplication(bool restart)
{
    qDebug() << "exitApplication loader" << restart;
    const QString program = QCoreApplication::applicationDirPath() + QLatin1Char('/') + platform::launcherFileName();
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
