#include "ui/theme/qvicons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

using namespace Qt::StringLiterals;

class TestQVIcons final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each symbol is a drawing of the vendored icon set, unchanged: its file
    // carries the set's own class names, and "-filled" files come from the
    // filled set. A symbol left out of the table, or pointing at a drawing of
    // our own, fails here rather than painting nothing or something else.
    void everySymbolIsAVendoredTablerDrawing()
    {
        const QStringList symbols = QVIcons::symbols();
        QVERIFY(symbols.size() > 100);
        static const QRegularExpression tablerClass(
            u"class=\"icon icon-tabler icons-tabler-(outline|filled) icon-tabler-([a-z0-9-]+)\""_s);
        for (const QString& symbol : symbols) {
            const QString path = QVIcons::resourcePath(symbol);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(symbol + u" → "_s + path));
            const QString svg = QString::fromUtf8(file.readAll());
            const QRegularExpressionMatch match = tablerClass.match(svg);
            QVERIFY2(match.hasMatch(), qPrintable(symbol + u": "_s + path + u" is not a Tabler drawing"_s));
            const QString stem = QFileInfo(path).completeBaseName();
            const bool filled = stem.endsWith(u"-filled"_s);
            QCOMPARE(match.captured(1), filled ? u"filled"_s : u"outline"_s);
            QCOMPARE(match.captured(2), filled ? stem.chopped(7) : stem);
            QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(path));
        }
    }

    // Every vendored file is reached through the table: no stray drawings.
    void everyVendoredFileHasASymbol()
    {
        QSet<QString> reached;
        for (const QString& symbol : QVIcons::symbols())
            reached.insert(QFileInfo(QVIcons::resourcePath(symbol)).fileName());
        const QStringList files = QDir(u":/icons"_s).entryList({ u"*.svg"_s }, QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& file : files)
            QVERIFY2(reached.contains(file), qPrintable(file));
    }

    // The symbols the dashboard and its pages name, as written there.
    void namedSymbolsResolve_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const char* name :
            { "exclamationmark.triangle.fill", "brain.head.profile", "cursorarrow.click.2", "terminal",
                "square.grid.2x2", "chevron.down", "arrow.clockwise", "lock", "gearshape", "magnifyingglass", "bell",
                "checkmark", "bolt.slash", "arrow.up.right.square", "network.slash", "xmark.circle.fill", "doc.on.doc",
                "chart.xyaxis.line", "chart.bar.xaxis", "chevron.left", "chevron.right", "chevron.up", "calendar",
                "xmark", "rectangle.grid.1x2", "bolt", "bolt.fill", "network", "cpu", "icloud", "icloud.and.arrow.up",
                "bubble.left.and.bubble.right", "person.crop.circle", "arrow.up.arrow.down", "return", "escape" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void namedSymbolsResolve()
    {
        QFETCH(QString, symbol);
        QVERIFY(!QVIcons::resourcePath(symbol).isEmpty());
        QVERIFY(!QVIcons::pixmap(symbol, 16, Qt::white).isNull());
    }
};

QTEST_MAIN(TestQVIcons)
#include "tst_qvicons.moc"
