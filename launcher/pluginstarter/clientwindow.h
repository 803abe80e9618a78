#pragma once

#include <QWidget>

class QLabel;

// A small window telling the user that the render client runs, for whom and in which version.
class ClientWindow : public QWidget
{
    Q_OBJECT

public:
    ClientWindow();

    // Re-reads the user from settings.ini; the installer may have changed it meanwhile.
    void refresh();
    QString text() const;

private:
    QLabel *label;
};
