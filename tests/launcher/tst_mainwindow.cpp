// The plug-in host without its plug-in: the test program's folder holds no plugins/, so the
// loader fails as it does on a client where the plug-in is missing. And the shipped plug-in's
// window, loaded the way Skiff loads it.

#include "launcher/mainwindow.h"

#include "launcher/pluginstarterinterface.h"
#include "platform/platformnames.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

// Drives the launcher's window inside the test process and reads it back through child widgets
// found by object name. Commands arrive as signals of the application object that the tests emit
// themselves: applicationVersionChanged brings the window up, applicationNameChanged ends the
// program. One test bypasses MainWindow and calls the real plug-in by method name instead.
// initTestCase runs first and fixes the library path that the later comparisons rely on.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingPluginWindowAtFirstStart();
    void missingPluginWindowButtons();
    void minimisedWindowIsRestored();
    void minimisedClientWindowIsRestored();
    void exitRequestQuitsDirectly();

private:
    QString m_library;
};

void tst_MainWindow::initTestCase()
{
    m_library = QCoreApplication::applicationDirPath() + "/" + platform::pluginStarterRelativePath();
    // A failure in initTestCase makes Qt Test skip the other tests, so none of them runs against a
    // library that happens to exist.
    QVERIFY2(!QFile::exists(m_library), qPrintable(m_library));
}

// The artist learns at the first start, in one message, what is wrong and what to do.
void tst_MainWindow::missingPluginWindowAtFirstStart()
{
    // The constructor alone must show the window; there is no show() call here.
    MainWindow window;
    QVERIFY(window.isVisible());
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowTitle(), QString("Skiff"));
    // Neither an empty tool bar nor a status bar that repeats the reason.
    const auto *toolBar = window.findChild<QToolBar *>("mainToolBar");
    QVERIFY(toolBar);
    QVERIFY(!toolBar->isVisible());
    QVERIFY(!window.statusBar()->isVisible());
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    // Loading the same path again yields the reason in the loader's own words, so the exact
    // comparison below holds whatever text the platform gives.
    QPluginLoader probe(m_library);
    QVERIFY(!probe.load());
    QVERIFY(!probe.errorString().isEmpty());
    const auto *body = window.findChild<QLabel *>("missingPluginText");
    QVERIFY(body);
    QVERIFY(body->isVisible());
    QVERIFY2(body->text().contains("its plug-in could not be loaded") && body->text().contains("Reinstall the client"),
             qPrintable(body->text()));
    const auto *details = window.findChild<QPlainTextEdit *>("missingPluginDetails");
    QVERIFY(details);
    QVERIFY(details->isVisible());
    QCOMPARE(details->toPlainText(), "File: " + QDir::toNativeSeparators(m_library) + "\nReason: " + probe.errorString());
    // A long path or reason wraps anywhere rather than being cut.
    QCOMPARE(details->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(details->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void tst_MainWindow::missingPluginWindowButtons()
{
    MainWindow window;
    auto *copy = window.findChild<QPushButton *>("copyDetailsButton");
    auto *close = window.findChild<QPushButton *>("closeButton");
    QVERIFY(copy && close);
    QVERIFY(copy->isVisible() && close->isVisible());

    // Emptied first, so that text found afterwards can only come from the click.
    QGuiApplication::clipboard()->clear();
    copy->click();
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.contains("File: " + QDir::toNativeSeparators(m_library) + "\nReason: ") && copied.contains("Reinstall the client"),
             qPrintable(copied));

    bool quit = false;
    // Context object of the connection: declared after quit, it is destroyed first and takes the
    // lambda's connection with it.
    QObject listening;
    connect(qApp, &QCoreApplication::aboutToQuit, &listening, [&] { quit = true; });
    close->click();
    QVERIFY(!window.isVisible());
    QVERIFY(!quit);
    // A later start brings it back.
    emit qApp->applicationVersionChanged();
    QVERIFY(window.isVisible());
}

void tst_MainWindow::minimisedWindowIsRestored()
{
    MainWindow window;
    window.showMinimized();
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    emit qApp->applicationVersionChanged();
    QVERIFY(window.isVisible());
    // A minimised window still counts as visible, so only the state flag proves the restore.
    QVERIFY(!(window.windowState() & Qt::WindowMinimized));
}

void tst_MainWindow::minimisedClientWindowIsRestored()
{
    QPluginLoader loader(SHIPPED_STARTER);
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    auto *starter = qobject_cast<PluginStarterInterface *>(loader.instance());
    QVERIFY(starter);
    QObject *object = starter->pluginObject();
    // Called by name through the meta-object; the result is false if the object has no such
    // method.
    QVERIFY(QMetaObject::invokeMethod(object, "appRefreshSignal"));
    QWidget *client = nullptr;
    // The window belongs to the plug-in, so it is found by its class name, without its header.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("ClientWindow"))
            client = widget;
    }
    QVERIFY(client);
    QVERIFY(client->isVisible());
    client->showMinimized();
    QVERIFY(QMetaObject::invokeMethod(object, "appRefreshSignal"));
    QVERIFY(client->isVisible());
    QVERIFY(!(client->windowState() & Qt::WindowMinimized));
    // Leaves no client window open for exitRequestQuitsDirectly, which runs next.
    delete client;
}

void tst_MainWindow::exitRequestQuitsDirectly()
{
    MainWindow window;
    bool timedOut = false;
    // Fires only once exec() runs; a quit requested before that would be lost.
    QTimer::singleShot(0, qApp, [] { emit qApp->applicationNameChanged(); });
    // Turns a hang into a failure: a normal quit returns 0 from exec(), this guard returns 1 after
    // ten seconds.
    QTimer::singleShot(10000, qApp, [&] {
        timedOut = true;
        qApp->exit(1);
    });
    QCOMPARE(qApp->exec(), 0);
    QVERIFY(!timedOut);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
