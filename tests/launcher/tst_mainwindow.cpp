// The plug-in host without its plug-in: the test program's folder holds no plugins/, so the
// loader fails as it does on a client where the plug-in is missing.

#include "launcher/mainwindow.h"

#include "platform/platformnames.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPluginLoader>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showUpRequestShowsLoaderError();
    void exitRequestQuitsDirectly();

private:
    QString m_library;
};

void tst_MainWindow::initTestCase()
{
    m_library = QCoreApplication::applicationDirPath() + "/" + platform::pluginStarterRelativePath();
    QVERIFY2(!QFile::exists(m_library), qPrintable(m_library));
}

void tst_MainWindow::showUpRequestShowsLoaderError()
{
    MainWindow window;
    QVERIFY(!window.isVisible());
    QVERIFY(!window.windowIcon().isNull());

    emit qApp->applicationVersionChanged();
    QVERIFY(window.isVisible());
    QPluginLoader probe(m_library);
    QVERIFY(!probe.load());
    QVERIFY(!probe.errorString().isEmpty());
    QCOMPARE(window.statusBar()->currentMessage(), probe.errorString());

    // The window says whose it is, which file is missing, why, and what to do.
    QCOMPARE(window.windowTitle(), QString("Skiff"));
    const auto *body = window.findChild<QLabel *>("missingPluginText");
    QVERIFY(body);
    QVERIFY(body->isVisible());
    const QString text = body->text();
    QVERIFY2(text.contains("File: " + QDir::toNativeSeparators(m_library)), qPrintable(text));
    QVERIFY2(text.contains("Reason: " + probe.errorString()), qPrintable(text));
    QVERIFY2(text.contains("Reinstall the client"), qPrintable(text));
}

void tst_MainWindow::exitRequestQuitsDirectly()
{
    MainWindow window;
    bool timedOut = false;
    QTimer::singleShot(0, qApp, [] { emit qApp->applicationNameChanged(); });
    QTimer::singleShot(10000, qApp, [&] {
        timedOut = true;
        qApp->exit(1);
    });
    QCOMPARE(qApp->exec(), 0);
    QVERIFY(!timedOut);
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
