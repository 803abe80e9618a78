/*
 * Shows a single label that stays empty until refresh() fills it from the stored user name and the
 * client version. text() reads the same label back, so it returns what was last shown.
 */
#include "launcher/pluginstarter/clientwindow.h"

#include "client/clientfolder.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// A missing key reads as an empty string, which refresh() shows as "(not signed in)".
QString userName()
{
    return client::openSettings()->value(QStringLiteral("UserData/username")).toString();
}

} // namespace

ClientWindow::ClientWindow()
    : label(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Skiff"));
    setWindowIcon(QIcon(QStringLiteral("://skifficon_weiss.png")));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    resize(320, 120);
}

void ClientWindow::refresh()
{
    const QString user = userName();
    label->setText(QStringLiteral("The render client is running.\nUser: ")
                   + (user.isEmpty() ? QStringLiteral("(not signed in)") : user)
                   + QStringLiteral("\nClient version: ") + QLatin1String(client::Version));
}

QString ClientWindow::text() const
{
    return label->text();
}
