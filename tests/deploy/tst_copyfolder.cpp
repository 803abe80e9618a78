#include <QtTest>
class tst_CopyFolder : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_CopyFolder)
#include "tst_copyfolder.moc"
