/*
 * Checks how a platform gets its picture: artwork from an installed application's desktop entry,
 * or a drawn symbol when there is none. The XDG data folders point into a temporary directory, so
 * the tests decide what counts as installed by writing entries and images there. The symbol tests
 * are declared first, and Qt Test runs them in that order, because the artwork test leaves entries
 * behind.
 */
#include "platform/desktopentries.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvplatformartwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

class TestPlatformIcon final : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;

    // Writes the smallest entry the tests need into the applications folder of the data home. The
    // icon goes in as given, either a path or a theme name; an empty string comes back if the file
    // cannot be opened.
    QString writeEntry(const QString& file, const QByteArray& icon)
    {
        const QString dir = m_root.path() + QStringLiteral("/data/applications");
        QDir().mkpath(dir);
        QFile f(dir + QLatin1Char('/') + file);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("[Desktop Entry]\nType=Application\nName=X\nIcon=" + icon + "\n");
        return f.fileName();
    }

    // Makes the missing folders first, as saving an image does not create them. The format follows
    // from the .png ending.
    QString writePng(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Nothing installed: the system folders are left out on purpose.
        qputenv("XDG_DATA_HOME", (m_root.path() + QStringLiteral("/data")).toUtf8());
        // This folder is never created, so nothing is found in it.
        qputenv("XDG_DATA_DIRS", (m_root.path() + QStringLiteral("/system")).toUtf8());
    }

    void symbolWhenNoApplication_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tile");
        QTest::newRow("claude") << AgentPlatform::Claude << QStringLiteral("Claude") << false;
        QTest::newRow("cursor") << AgentPlatform::Cursor << QStringLiteral("Cursor") << true;
        QTest::newRow("zevev") << AgentPlatform::Zevev << QStringLiteral("Zevev") << false;
    }
    void symbolWhenNoApplication()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QString, name);
        QFETCH(bool, tile);
        PlatformIcon icon(platform, 40);
        QCOMPARE(icon.size(), QSize(40, 40));
        QCOMPARE(icon.accessibleName(), name);
        QVERIFY(!icon.showsArtwork());

        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The braces end the painter before the pixels are read below.
            QPainter p(&image);
            PlatformIcon::paint(p, QRectF(0, 0, 40, 40), platform);
        }
        // The glyph takes 0.72 of the side; the tile, when there is one, shows
        // between the glyph and the edge.
        QCOMPARE(qAlpha(image.pixel(4, 20)) > 0, tile);
        int glyph = 0;
        // Covers 28 by 28 pixels, all inside the glyph's box from 5.6 to 34.4. More than 40 of the
        // 784 must be over half opaque, so an empty drawing fails.
        for (int y = 6; y < 34; ++y)
            for (int x = 6; x < 34; ++x)
                glyph += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY(glyph > 40);
    }

    void artworkFromDesktopEntry()
    {
        const QString absolute = writePng(m_root.path() + QStringLiteral("/opt/claude.png"));
        // Built by hand, so the icon step is tried without searching for an entry.
        DesktopEntry entry;
        entry.icon = absolute;
        QVERIFY(!QVPlatformArtwork::iconForEntry(entry).isNull());

        // A theme name found in the hicolor folders of the data home.
        writePng(m_root.path() + QStringLiteral("/data/icons/hicolor/48x48/apps/cursor-app.png"));
        entry.icon = QStringLiteral("cursor-app");
        const QIcon themed = QVPlatformArtwork::iconForEntry(entry);
        QVERIFY(!themed.isNull());
        // A themed icon can be non-null and still have no image, so one is asked for.
        QVERIFY(!themed.pixmap(16).isNull());

        // A missing file, a relative path and an empty name each give a null icon, not a
        // placeholder.
        entry.icon = QStringLiteral("/nonexistent/icon.png");
        QVERIFY(QVPlatformArtwork::iconForEntry(entry).isNull());
        entry.icon = QStringLiteral("../relative/icon");
        QVERIFY(QVPlatformArtwork::iconForEntry(entry).isNull());
        entry.icon.clear();
        QVERIFY(QVPlatformArtwork::iconForEntry(entry).isNull());

        // The whole lookup: the platform's entry, then its icon.
        QVERIFY(QVPlatformArtwork::lookup(AgentPlatform::Zevev).isNull());
        writeEntry(QStringLiteral("chatgpt.desktop"), absolute.toUtf8());
        QVERIFY(!QVPlatformArtwork::lookup(AgentPlatform::Zevev).isNull());
        // Finding an entry is not enough: its icon has to resolve as well.
        writeEntry(QStringLiteral("cursor.desktop"), "missing-icon-name");
        QVERIFY(QVPlatformArtwork::lookup(AgentPlatform::Cursor).isNull());
    }
};

QTEST_MAIN(TestPlatformIcon)
#include "tst_platformicon.moc"
