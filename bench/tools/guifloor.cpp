// Builds a widget application object, as the launcher does before its single-instance check,
// and ends.

#include <QApplication>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    return 0;
}
