/*
 * Compares the log quoting in deploy with Qt's own. Each row is a text and a verdict: whether
 * quoting leaves it unchanged between the quotes. The test takes the expected quoting from a
 * QDebug stream at run time, so it follows the Qt it is built with, while the verdicts for
 * deploy::quotesVerbatim are fixed in the rows.
 */
#include "installer/deploy/logquote.h"

#include <QtTest>

namespace {

// What the debug stream writes for text, as a deployment's log line carries it.
QString debugStreamQuoted(const QString &text)
{
    QString quoted;
    // The temporary QDebug ends with this statement, so its output is complete before the return.
    // Without nospace() the stream would add a blank after the closing quote.
    QDebug(&quoted).nospace() << text;
    return quoted;
}

} // namespace

class tst_LogQuote : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsTheDebugStream_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("verbatim");
        // Builds the text from single UTF-16 units, which allows sequences no valid string literal
        // can hold, such as 0xd800 without its partner.
        const auto chars = [](std::initializer_list<char16_t> units) {
            QString text = QStringLiteral("/p/");
            for (char16_t unit : units)
                text.append(QChar(unit));
            return text;
        };
        QTest::newRow("plain path") << "/home/artist/Documents/maya/2024/scripts/tolvan/a_b-c.1.py" << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("spaces and punctuation") << "/Program Files (x86)/Autodesk/3ds Max 2024/~$#%&'!@[]{}" << true;
        QTest::newRow("double quote") << "/p/a\"b.py" << false;
        QTest::newRow("backslash") << "C:\\Users\\artist" << false;
        QTest::newRow("tab") << "/p/a\tb" << false;
        QTest::newRow("control character") << chars({0x01, 'x'}) << false;
        QTest::newRow("escape followed by hex digits") << chars({0x1f, 'A', 'B', '1'}) << false;
        QTest::newRow("delete") << chars({0x7f}) << false;
        QTest::newRow("C1 control") << chars({0x85, 'c'}) << false;
        QTest::newRow("latin letters") << QString::fromUtf8("/p/Übersicht é ß ñ") << true;
        QTest::newRow("no-break space") << chars({0xa0}) << true;
        QTest::newRow("soft hyphen") << chars({0xad}) << false;
        QTest::newRow("zero-width space") << chars({0x200b}) << false;
        QTest::newRow("line separator") << chars({0x2028}) << true;
        QTest::newRow("CJK") << QString::fromUtf8("/p/日本語/ファイル.txt") << true;
        // Printable, yet not verbatim: the QString holds this character as two surrogate units.
        QTest::newRow("character beyond the basic plane") << QString::fromUtf8("/p/😀.png") << false;
        QTest::newRow("lone surrogate") << chars({0xd800, 'a'}) << false;
        QTest::newRow("private use") << chars({0xe000}) << false;
        QTest::newRow("unassigned") << chars({0x0378}) << false;
        QTest::newRow("replacement character") << chars({0xfffd}) << true;
    }
    void sameBytesAsTheDebugStream()
    {
        QFETCH(QString, text);
        QFETCH(bool, verbatim);
        QCOMPARE(deploy::quotedForLog(text), debugStreamQuoted(text));
        QCOMPARE(deploy::quotedForLog(text).toUtf8(), debugStreamQuoted(text).toUtf8());
        QCOMPARE(deploy::quotesVerbatim(text), verbatim);
    }
};

QTEST_APPLESS_MAIN(tst_LogQuote)
#include "tst_logquote.moc"
