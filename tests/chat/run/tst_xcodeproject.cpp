/*
 * Checks the helpers that find Xcode containers, read the JSON printed by the Xcode tools, choose
 * a scheme and pick the built app, together with the property list reader. Xcode itself is not
 * run: the JSON is written inline, project trees and app bundles are made in temporary folders,
 * and binary property lists are put together byte by byte. The binary builder serves two ends, as
 * the Info.plist of a made bundle and as direct input to PropertyList::read(). In several tables a
 * null or invalid expected value means that the read must fail, so those tests branch on it before
 * they look at a result.
 */
#include "chat/run/propertylist.h"
#include "chat/run/xcodeproject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Fixtures are written with single quotes for readability.
QByteArray j(const char* text)
{
    // Each single quote becomes a double one, so a fixture passed through here cannot hold an
    // apostrophe.
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return bytes;
}

// Turns each container into its path below `root` plus W or P, in the order given, so that one
// list comparison checks selection, kind and order together.
QStringList relative(const QList<XcodeProjectContainer>& list, const QString& root)
{
    QStringList out;
    for (const auto& c : list)
        out << QDir(root).relativeFilePath(c.id()) + (c.kind == XcodeContainerKind::Workspace ? u" W"_s : u" P"_s);
    return out;
}

// A binary property list built by hand: {CFBundleIdentifier: <id>, n: 7,
// list: [true, "é"]}.
QByteArray binaryPlist(const QString& identifier)
{
    QByteArray body = "bplist00";
    QList<qint64> offsets;
    // Objects are numbered by the order of these calls, and the references in the dictionary and
    // the array are those numbers, so a new object in the middle would shift them. The offset has
    // to be noted before the bytes are appended.
    auto add = [&](const QByteArray& object) {
        offsets << body.size();
        body += object;
    };
    // 0 dict(3), 1 "CFBundleIdentifier", 2 "n", 3 "list", 4 id, 5 int 7, 6 array(2), 7 true, 8 "é" (UTF-16)
    add(QByteArray("\xD3\x01\x02\x03\x04\x05\x06", 7));
    // 5F says that the length follows as an integer object: 10 12 is 18, the length of the key.
    // The literal is split because the hex escape would otherwise run on into the letters C, F and
    // B.
    add(QByteArray("\x5F\x10\x12") + "CFBundleIdentifier");
    add(QByteArray("\x51") + "n");
    add(QByteArray("\x54") + "list");
    // The low half of the marker byte holds the length, and 15 there means that a length follows.
    // This therefore works for identifiers of up to 14 characters: com.ex.MyApp has 12 and gives
    // 5C.
    add(QByteArray(1, char(0x50 | identifier.size())) + identifier.toLatin1());
    add(QByteArray("\x10\x07", 2));
    add(QByteArray("\xA2\x07\x08", 3));
    add(QByteArray("\x09", 1));
    // Marker 61 stands for one UTF-16 unit, stored with its high byte first.
    add(QByteArray("\x61\x00\xE9", 3));
    // Each offset, and the position of the table itself, is written as a single byte, so the
    // objects must end below 256. With the identifier com.b.Z they end at 60.
    const qint64 table = body.size();
    for (qint64 o : offsets)
        body += char(o);
    // The last three numbers of the trailer are eight bytes wide with the high byte first, which
    // is why setting bytes 15, 23 and 31 is enough for small values.
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = char(offsets.size());
    trailer[23] = 0; // top object
    trailer[31] = char(table);
    return body + trailer;
}

// Arrays of two references to the next array, `levels` deep: a couple of
// hundred bytes that stand for 2^levels values.
QByteArray sharedChildrenPlist(int levels)
{
    QByteArray body = "bplist00";
    QList<qint64> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets << body.size();
        body += char(0xA2);
        // Both references name the next object, and the chain ends at the integer 7 added after
        // the loop. With 40 levels the objects end at byte 130 and the whole list is 203 bytes
        // long.
        body += QByteArray(2, char(i + 1));
    }
    offsets << body.size();
    body += QByteArray("\x10\x07", 2);
    const qint64 table = body.size();
    for (qint64 o : offsets)
        body += char(o);
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(offsets.size());
    trailer[31] = char(table);
    return body + trailer;
}

// A binary property list whose only object is a date, `seconds` after 2001.
QByteArray datePlist(double seconds)
{
    QByteArray body = "bplist00";
    body += char(0x33);
    // Copying the bits and shifting from 56 down to 0 writes the double with its high byte first,
    // whatever order the machine uses. The single object starts at 8 and takes 9 bytes, so the
    // table lies at 17.
    quint64 bits;
    std::memcpy(&bits, &seconds, 8);
    for (int shift = 56; shift >= 0; shift -= 8)
        body += char((bits >> shift) & 0xFF);
    const qint64 table = body.size();
    body += char(8);
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = char(table);
    return body + trailer;
}

} // namespace

class TestXcodeProject : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void containerWalk()
    {
        QTemporaryDir dir;
        const QString r = dir.path();
        QDir().mkpath(r + u"/App.xcodeproj/project.xcworkspace"_s);
        QDir().mkpath(r + u"/App.xcworkspace"_s);
        QDir().mkpath(r + u"/Sub/Lib10.xcodeproj"_s);
        QDir().mkpath(r + u"/Sub/Lib2.xcodeproj"_s);
        // This one stands outside a project bundle, so its absence from the result shows that the
        // name project.xcworkspace is passed over, and not just that the walk stays out of
        // App.xcodeproj.
        QDir().mkpath(r + u"/Sub/project.xcworkspace"_s);
        QDir().mkpath(r + u"/Pods/Pods.xcodeproj"_s);
        QDir().mkpath(r + u"/node_modules/x/Y.xcodeproj"_s);
        QDir().mkpath(r + u"/.hidden/H.xcodeproj"_s);
        QDir().mkpath(r + u"/a/b/c/d/Deep5.xcodeproj"_s);
        QDir().mkpath(r + u"/a/b/c/d/e/Deep6.xcodeproj"_s);
        // The limit of 5 counts the container itself: Deep5 lies on the fifth level and is listed,
        // Deep6 on the sixth is not. Lib2 comes before Lib10, so digits are compared as numbers,
        // and the workspace comes before the project of the same name.
        QCOMPARE(relative(XcodeProjectSupport::containers(QUrl::fromLocalFile(r), 5), r),
            QStringList({ u"App.xcworkspace W"_s, u"App.xcodeproj P"_s, u"Sub/Lib2.xcodeproj P"_s,
                u"Sub/Lib10.xcodeproj P"_s, u"a/b/c/d/Deep5.xcodeproj P"_s }));
        // A root that is a container itself, in any letter case, is the one result.
        QDir().mkpath(r + u"/Upper.XCODEPROJ/Inner.xcodeproj"_s);
        // The trailing slash must be gone from the id, and Inner.xcodeproj stays out because the
        // search does not go below a root that is a container.
        const auto self = XcodeProjectSupport::containers(QUrl::fromLocalFile(r + u"/Upper.XCODEPROJ/"_s), 5);
        QCOMPARE(self.size(), 1);
        QCOMPARE(self.first().id(), r + u"/Upper.XCODEPROJ"_s);
        QCOMPARE(self.first().kind, XcodeContainerKind::Project);
    }

    void readers_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected"); // empty first item: an error with the second as text
        // ' B ' is trimmed, the empty name is dropped and the second B is a repeat. Names keep the
        // order in which they first appear, so B stays ahead of A.
        QTest::newRow("schemes trimmed, unique, ordered")
            << u"schemes"_s << QByteArray(j("{'project':{'schemes':[' B ','','A','B']}}"))
            << QStringList { u"B"_s, u"A"_s };
        QTest::newRow("workspace group wins")
            << u"schemes"_s << QByteArray(j("{'workspace':{'schemes':['W']},'project':{'schemes':['P']}}"))
            << QStringList { u"W"_s };
        QTest::newRow("schemes behind a warning line")
            << u"schemes"_s << QByteArray("note: using cache\n{\"project\":{\"schemes\":[\"X\"]}}\n")
            << QStringList { u"X"_s };
        QTest::newRow("no braces at all") << u"schemes"_s << QByteArray("xcodebuild: error: nope")
                                          << QStringList { QString(), u"Xcode returned invalid JSON."_s };
        // One entry that is not a string makes the whole list count as empty, without an error.
        QTest::newRow("schemes of a mixed list")
            << u"schemes"_s << QByteArray(j("{'project':{'schemes':['A',1]}}")) << QStringList {};
        // Booted comes first even on the oldest runtime, hence 3. Newer runtimes follow, with
        // 17.10 above 17.5 because the parts are compared as numbers. Within 17.10 the iPad (7)
        // goes ahead of the Apple TV (6), against the alphabet. Left out are 5, marked
        // unavailable, the entry without a udid and the watchOS device. A missing state reads as
        // Shutdown.
        QTest::newRow("devices sorted and filtered")
            << u"devices"_s
            << QByteArray(
                   j("{'devices':{             'com.apple.CoreSimulator.SimRuntime.iOS-17-5':[{'udid':'3','name':'iPad "
                     "Pro','state':'Booted'},                 {'udid':'4','name':'iPhone "
                     "15'},{'udid':'5','name':'iPhone X','isAvailable':false},{'name':'no id'}],             "
                     "'com.apple.CoreSimulator.SimRuntime.iOS-17-10':[{'udid':'6','name':'Apple "
                     "TV'},{'udid':'7','name':'iPad'}],             "
                     "'com.apple.CoreSimulator.SimRuntime.iOS-18-0':[{'udid':'8','name':'iPhone "
                     "16','state':'Shutdown'}],             "
                     "'com.apple.CoreSimulator.SimRuntime.watchOS-11-0':[{'udid':'9','name':'Watch'}]}}"))
            << QStringList { u"3 iOS 17.5 Booted"_s, u"8 iOS 18.0 Shutdown"_s, u"7 iOS 17.10 Shutdown"_s,
                   u"6 iOS 17.10 Shutdown"_s, u"4 iOS 17.5 Shutdown"_s };
        // A.APP shows that the ending is matched in any letter case, while W.appex is no app and
        // is dropped. The third entry has no WRAPPER_NAME, so FULL_PRODUCT_NAME gives the file
        // name, and its missing identifier and target are shown as dashes.
        QTest::newRow("settings list")
            << u"products"_s
            << QByteArray(j("[{'target':'A','buildSettings':{'WRAPPER_NAME':'A.APP','TARGET_BUILD_DIR':'/"
                            "p','PRODUCT_BUNDLE_IDENTIFIER':'com.a'}},                 "
                            "{'target':'W','buildSettings':{'WRAPPER_NAME':'W.appex','TARGET_BUILD_DIR':'/p'}},        "
                            "         {'buildSettings':{'FULL_PRODUCT_NAME':'B.app','TARGET_BUILD_DIR':'/q'}}]"))
            << QStringList { u"/p/A.APP com.a A"_s, u"/q/B.app - -"_s };
        // The first brace belongs to the warning, so a reader that starts at the first brace and
        // gives up there would fail on {x}.
        QTest::newRow("settings as one object behind a warning with a brace")
            << u"products"_s
            << (QByteArray("warning: {x} ignored\n")
                   + j("{'target':'A','buildSettings':{'WRAPPER_NAME':'A.app','TARGET_BUILD_DIR':'/p'}}"))
            << QStringList { u"/p/A.app - A"_s };
        // The entry with empty build settings gives no product and does not spoil the one before
        // it.
        QTest::newRow("settings list behind a warning line")
            << u"products"_s
            << (QByteArray("warning: stale\n")
                   + j("[{'buildSettings':{'WRAPPER_NAME':'A.app','TARGET_BUILD_DIR':'/p'}},{'buildSettings':{}}]"))
            << QStringList { u"/p/A.app - -"_s };
    }

    void readers()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        QStringList got;
        QString error;
        if (reader == u"schemes") {
            auto r = XcodeProjectSupport::schemes(input);
            // Both arms are cast to void because the two assignments have different types, and a
            // conditional expression needs a common one.
            r ? void(got = r.value()) : void(error = r.error());
        } else if (reader == u"devices") {
            auto r = XcodeProjectSupport::simulatorDevices(input);
            if (r)
                for (const auto& d : r.value())
                    got << d.id + u' ' + d.runtime + u' ' + d.state;
            else
                error = r.error();
        } else {
            auto r = XcodeProjectSupport::buildProducts(input);
            if (r)
                for (const auto& p : r.value())
                    got << p.appURL.toLocalFile() + u' ' + p.bundleIdentifier.value_or(u"-"_s) + u' '
                            + p.targetName.value_or(u"-"_s);
            else
                error = r.error();
        }
        // The test is for null and not for empty, so only a row that starts with QString() takes
        // this path. A row with no items at all expects a successful read that yields nothing.
        if (!expected.isEmpty() && expected.first().isNull()) {
            QCOMPARE(error, expected.at(1));
            return;
        }
        // Has to come before the comparison: after an error `got` is empty too, and the mixed list
        // row, which expects an empty list, would pass by mistake.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(got, expected);
    }

    void preferredScheme_data()
    {
        QTest::addColumn<QStringList>("schemes");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QStringList {} << QString() << QString();
        QTest::newRow("previous kept") << QStringList { u"Shop"_s, u"Other"_s } << u"Other"_s << u"Other"_s;
        // The test's container is Shop.xcodeproj inside MyFolder. Gone is not among the schemes
        // and is ignored, then SHOP matches the container in another letter case and beats the
        // folder's name although it is listed second.
        QTest::newRow("container name over folder name")
            << QStringList { u"myfolder"_s, u"SHOP"_s } << u"Gone"_s << u"SHOP"_s;
        QTest::newRow("folder name") << QStringList { u"X"_s, u"MyFolder"_s } << QString() << u"MyFolder"_s;
        QTest::newRow("tests and pods passed over")
            << QStringList { u"ShopTests"_s, u"Pods-Shop"_s, u"Widget"_s } << QString() << u"Widget"_s;
        // When the filter for tests and pods leaves nothing, the first scheme is taken after all,
        // so a list that is not empty still gives an answer here.
        QTest::newRow("only tests: the first")
            << QStringList { u"UITests"_s, u"Pods-A"_s } << QString() << u"UITests"_s;
    }

    void preferredScheme()
    {
        QFETCH(QStringList, schemes);
        QFETCH(QString, previous);
        QFETCH(QString, expected);
        const XcodeProjectContainer container { QUrl::fromLocalFile(u"/w/MyFolder/Shop.xcodeproj"_s),
            XcodeContainerKind::Project };
        // An empty row value that is null becomes nullopt, meaning that no scheme was chosen
        // before.
        const auto got = XcodeProjectSupport::preferredScheme(schemes, container, QUrl::fromLocalFile(u"/w/MyFolder"_s),
            previous.isNull() ? std::nullopt : std::optional(previous));
        QCOMPARE(got.value_or(QString()), expected);
    }

    void displayAndArguments()
    {
        QCOMPARE(
            XcodeProjectSupport::displayCommand(u"/usr/bin/xcrun"_s,
                { u"simctl"_s, u"launch"_s, u"--terminate-running-process"_s, u"6A1F-00B2"_s, u"com.example.App"_s }),
            u"xcrun simctl launch --terminate-running-process 6A1F-00B2 com.example.App"_s);
        QCOMPARE(XcodeProjectSupport::displayArgument(u"/Users/me/My App/App.xcworkspace"_s),
            u"'/Users/me/My App/App.xcworkspace'"_s);
        // A single quote cannot be escaped inside single quotes, so the quoted part is closed, an
        // escaped quote follows and a new quoted part opens.
        QCOMPARE(XcodeProjectSupport::displayArgument(u"it's"_s), u"'it'\\''s'"_s);
        QCOMPARE(XcodeProjectSupport::displayArgument(u"$(rm -rf ~)"_s), u"'$(rm -rf ~)'"_s);

        XcodeBuildPlan plan { { QUrl::fromLocalFile(u"/p/A.xcodeproj"_s), XcodeContainerKind::Project }, u"A"_s,
            u"UDID"_s, QUrl::fromLocalFile(u"/c/dd"_s) };
        // The whole list is compared, so changing a flag or its place means changing this test
        // too. For a workspace only the first flag is checked again.
        QCOMPARE(plan.commonArguments(),
            QStringList({ u"-project"_s, u"/p/A.xcodeproj"_s, u"-scheme"_s, u"A"_s, u"-configuration"_s, u"Debug"_s,
                u"-sdk"_s, u"iphonesimulator"_s, u"-destination"_s, u"id=UDID"_s, u"-derivedDataPath"_s, u"/c/dd"_s,
                u"CODE_SIGNING_ALLOWED=NO"_s }));
        plan.container.kind = XcodeContainerKind::Workspace;
        QCOMPARE(plan.commonArguments().first(), u"-workspace"_s);
    }

    void bundleIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("valid");
        QTest::newRow("reverse dns") << u"com.example.App-2"_s << true;
        // An identifier that starts with a dash would read as an option where a command expects a
        // name.
        QTest::newRow("leading dash") << u"-com.x"_s << false;
        QTest::newRow("option like") << u"--help"_s << false;
        QTest::newRow("space") << u"com.ex ample"_s << false;
        QTest::newRow("shell") << u"a;rm"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void bundleIdentifiers()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, valid);
        QCOMPARE(XcodeProjectSupport::isValidBundleIdentifier(identifier), valid);
    }

    void productResolution()
    {
        using P = XcodeBuildProduct;
        // The same scheme is scored against three apps: a full match gives 220, a name that only
        // starts with the scheme 40, and an unrelated app without identifier or target 0. The
        // choice among found apps builds on this order, so a new score has to keep the gaps.
        QCOMPARE(XcodeProjectSupport::productScore(
                     P { QUrl::fromLocalFile(u"/x/MyApp.app"_s), u"a"_s, u"MyApp"_s, {} }, u"MyApp"_s),
            220);
        QCOMPARE(XcodeProjectSupport::productScore(
                     P { QUrl::fromLocalFile(u"/x/MyAppWidget.app"_s), u"a"_s, u"MyAppWidget"_s, {} }, u"MyApp"_s),
            40);
        QCOMPARE(
            XcodeProjectSupport::productScore(P { QUrl::fromLocalFile(u"/x/Other.app"_s), {}, {}, {} }, u"MyApp"_s), 0);

        QTemporaryDir dir;
        const QString products = dir.path() + u"/Build/Products/Debug-iphonesimulator"_s;
        QDir().mkpath(products + u"/MyAppTests.app"_s);
        QDir().mkpath(products + u"/MyAppUITests-Runner.app"_s);
        QDir().mkpath(products + u"/Helper.app"_s);
        QDir().mkpath(dir.path() + u"/Build/Products/Release-iphoneos/MyApp.app"_s);
        QDir().mkpath(products + u"/MyApp.app"_s);
        // Only this bundle gets an Info.plist, so it is the one whose identifier can be read. The
        // file has to be closed before the search so that its content is on disk.
        QFile plist(products + u"/MyApp.app/Info.plist"_s);
        QVERIFY(plist.open(QIODevice::WriteOnly));
        plist.write(binaryPlist(u"com.ex.MyApp"_s));
        plist.close();

        const QUrl derived = QUrl::fromLocalFile(dir.path());
        const auto fallback
            = XcodeProjectSupport::fallbackBuildProducts({ XcodeProjectSupport::productsFolder(derived) }, u"MyApp"_s);
        QStringList names;
        for (const auto& p : fallback)
            names << QDir(dir.path()).relativeFilePath(p.appURL.toLocalFile());
        // Best match first; the device build has no identifier; tests and runners never count.
        QCOMPARE(names,
            QStringList(
                { u"Build/Products/Debug-iphonesimulator/MyApp.app"_s, u"Build/Products/Release-iphoneos/MyApp.app"_s,
                    u"Build/Products/Debug-iphonesimulator/Helper.app"_s }));

        // A listed app that is not on disk gives way to the fallback search.
        const P missing { QUrl::fromLocalFile(dir.path() + u"/Build/Products/Debug-iphonesimulator/Gone.app"_s), u"g"_s,
            u"MyApp"_s, {} };
        // The listed entry carries the identifier g, so getting com.ex.MyApp back proves that the
        // answer came from the bundle on disk and not from the list.
        auto chosen = XcodeProjectSupport::chooseProduct({ missing }, derived, u"MyApp"_s);
        QVERIFY(chosen.product);
        QCOMPARE(chosen.product->bundleIdentifier, std::optional(u"com.ex.MyApp"_s));
    }

    void productChoice_data()
    {
        QTest::addColumn<QString>("layout"); // what the build left, see below
        QTest::addColumn<QString>("chosen"); // relative to the fixture; empty: none
        QTest::addColumn<QString>("refusal"); // the start of the reason; empty: none
        QTest::newRow("listed, in a build folder of the project's own")
            << u"listed-local"_s << u"project/build/Debug-iphonesimulator/MyApp.app"_s << QString();
        QTest::newRow("listed app links outside the build folder")
            << u"listed-link-outside"_s << QString() << u"The app is outside the build folder: "_s;
        QTest::newRow("listed identifier refused, the bundle's own is fine")
            << u"listed-bad-id"_s << u"project/build/Debug-iphonesimulator/MyApp.app"_s << QString();
        QTest::newRow("identifier refused everywhere")
            << u"bad-id-everywhere"_s << QString() << u"The bundle identifier \"-rm;x\" is not allowed."_s;
        QTest::newRow("bundle older than the build")
            << u"old-bundle"_s << u"dd/Build/Products/Debug-iphonesimulator/MyApp.app"_s << QString();
        QTest::newRow("newest of two equal matches")
            << u"two-builds"_s << u"dd/Build/Products/Release-iphonesimulator/MyApp.app"_s << QString();
        QTest::newRow("nothing built") << u"empty"_s << QString() << QString();
    }

    void productChoice()
    {
        QFETCH(QString, layout);
        QFETCH(QString, chosen);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString local = root + u"/project/build/Debug-iphonesimulator"_s;
        const QString products = root + u"/dd/Build/Products"_s;
        const auto makeApp = [](const QString& path, const QString& id, int ageSeconds) {
            QDir().mkpath(path);
            QFile plist(path + u"/Info.plist"_s);
            if (plist.open(QIODevice::WriteOnly))
                plist.write(binaryPlist(id));
            plist.close();
            // The bundle folder's time too: a QFile cannot open a folder to set it.
            const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds);
            // This has to follow the writing and closing of the plist, because creating a file in
            // the folder and flushing it would set both times to the present again.
            for (const QString& p : { QString(path + u"/Info.plist"_s), path })
                std::filesystem::last_write_time(p.toStdString(), when);
        };
        QList<XcodeBuildProduct> listed;
        // The last member names `local` as a build folder, which is what makes a listed app
        // acceptable there although it lies outside dd.
        const auto list = [&](const QString& app, const QString& id) {
            listed.append({ QUrl::fromLocalFile(app), id, u"MyApp"_s, { local } });
        };
        // The layout named empty matches no branch, so both the disk and the list stay bare.
        if (layout == u"listed-local") {
            makeApp(local + u"/MyApp.app"_s, u"com.ex.MyApp"_s, 0);
            list(local + u"/MyApp.app"_s, u"com.ex.MyApp"_s);
        } else if (layout == u"listed-link-outside") {
            makeApp(root + u"/elsewhere/MyApp.app"_s, u"com.ex.MyApp"_s, 0);
            QDir().mkpath(local);
            // The listed path itself lies inside the build folder and only the link's target is
            // outside, so the refusal depends on resolving the link.
            QFile::link(root + u"/elsewhere/MyApp.app"_s, local + u"/MyApp.app"_s);
            list(local + u"/MyApp.app"_s, u"com.ex.MyApp"_s);
        } else if (layout == u"listed-bad-id") {
            makeApp(local + u"/MyApp.app"_s, u"com.ex.MyApp"_s, 0);
            // The list and the bundle disagree on purpose: the listed identifier is refused, and
            // the app is still chosen because its own plist holds a valid one. In the next branch
            // both are bad, so nothing is left to fall back on.
            list(local + u"/MyApp.app"_s, u"-rm;x"_s);
        } else if (layout == u"bad-id-everywhere") {
            makeApp(local + u"/MyApp.app"_s, u"-rm;x"_s, 0);
            list(local + u"/MyApp.app"_s, u"-rm;x"_s);
        } else if (layout == u"old-bundle") {
            // Nothing is listed here or in the next branch, so the app must come from the search
            // below dd. An age of 7200 seconds, two hours, does not rule it out.
            makeApp(products + u"/Debug-iphonesimulator/MyApp.app"_s, u"com.ex.MyApp"_s, 7200);
        } else if (layout == u"two-builds") {
            // Both bundles have the same name and identifier, so the time decides: 60 seconds old
            // wins over 7200.
            makeApp(products + u"/Debug-iphonesimulator/MyApp.app"_s, u"com.ex.MyApp"_s, 7200);
            makeApp(products + u"/Release-iphonesimulator/MyApp.app"_s, u"com.ex.MyApp"_s, 60);
        }
        const auto choice
            = XcodeProjectSupport::chooseProduct(listed, QUrl::fromLocalFile(root + u"/dd"_s), u"MyApp"_s);
        QCOMPARE(
            choice.product ? QDir(root).relativeFilePath(choice.product->appURL.toLocalFile()) : QString(), chosen);
        // A reason may be present as long as a product was chosen. With no product the reason must
        // be empty, as when nothing was built.
        if (refusal.isEmpty())
            QVERIFY2(choice.product || choice.refusal.isEmpty(), qPrintable(choice.refusal));
        else
            QVERIFY2(choice.refusal.startsWith(refusal), qPrintable(choice.refusal));
    }

    void propertyLists_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("identifier"); // null: the read fails
        QTest::newRow("xml") << QByteArray(
            j("<?xml version='1.0'?><!DOCTYPE plist PUBLIC '-//Apple//DTD PLIST 1.0//EN' 'x'> <plist "
              "version='1.0'><dict><key>CFBundleIdentifier</key><string>com.x.Y</string> "
              "<key>n</key><integer>7</integer><key>list</key><array><true/><string>é</string></array></dict></plist>"))
                             << u"com.x.Y"_s;
        QTest::newRow("binary") << binaryPlist(u"com.b.Z"_s) << u"com.b.Z"_s;
        QTest::newRow("xml broken") << QByteArray("<plist><dict><key>a</key>") << QString();
        QTest::newRow("xml not a plist") << QByteArray("<html/>") << QString();
        // Has no list key, which the check of a successful read expects, so this text serves only
        // as the base for broken forms.
        const QByteArray whole = "<plist version='1.0'><dict><key>CFBundleIdentifier</key><string>com.x.Y</string>"
                                 "<key>n</key><integer>7</integer></dict></plist>";
        // The identifier's key and value are complete at this point, so a reader that hands back
        // what it has so far would wrongly succeed.
        QTest::newRow("xml cut after a value") << whole.left(whole.indexOf("<key>n")) << QString();
        QTest::newRow("xml cut inside a value") << whole.left(whole.indexOf("Y</string>")) << QString();
        QTest::newRow("xml dictionary never closed") << whole.left(whole.indexOf("</dict>")) << QString();
        QTest::newRow("xml plist never closed") << whole.left(whole.indexOf("</plist>")) << QString();
        QTest::newRow("xml with a second value")
            << QByteArray(whole).replace("</dict>", "</dict><string>x</string>") << QString();
        QByteArray truncated = binaryPlist(u"com.b.Z"_s);
        // Takes away the 32 trailer bytes and 8 of the 9 offsets, so the last 32 bytes that remain
        // are mostly object data where a trailer is expected.
        truncated.chop(40);
        QTest::newRow("binary truncated") << truncated << QString();
        QByteArray badRef = binaryPlist(u"com.b.Z"_s);
        badRef[9] = char(0x7F); // the dictionary's first key points past the table
        QTest::newRow("binary bad reference") << badRef << QString();
        QByteArray selfRef = binaryPlist(u"com.b.Z"_s);
        // The sum adds the header (8), dictionary (7), first key (21), n (2), list (5), identifier
        // (8) and integer (2), which puts the array at 53 and its first reference at 54. The
        // second 8 holds only for a seven-character identifier such as com.b.Z.
        selfRef[8 + 7 + 21 + 2 + 5 + 8 + 2 + 1] = 0; // the array's first element is the dictionary
        QTest::newRow("binary cycle") << selfRef << QString();
        // No reference leads back here, so a check for cycles alone would not stop it. Unfolding
        // it in full would mean 2^40 values, more than a million million.
        QTest::newRow("binary shared children, exponentially many") << sharedChildrenPlist(40) << QString();
    }

    void propertyLists()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, identifier);
        const auto read = PropertyList::read(data);
        if (identifier.isNull()) {
            QVERIFY(!read);
            QVERIFY(!read.error().isEmpty());
            return;
        }
        QVERIFY2(read, qPrintable(read.error()));
        const QVariantMap map = read.value().toMap();
        QCOMPARE(map.value(u"CFBundleIdentifier"_s).toString(), identifier);
        QCOMPARE(map.value(u"n"_s).toLongLong(), 7);
        // The accented text is UTF-8 in the XML row and UTF-16 in the binary one, and both have to
        // give the same list.
        QCOMPARE(map.value(u"list"_s).toList(), QVariantList({ true, u"é"_s }));
    }

    void dates_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QDateTime>("date"); // invalid: the read fails
        // 978307200 is the start of 2001 in UTC as Unix time, the point from which property list
        // dates are counted.
        const QDateTime epoch = QDateTime::fromSecsSinceEpoch(978307200, QTimeZone::utc());
        QTest::newRow("the reference date") << datePlist(0) << epoch;
        // 129600 seconds are 36 hours. The extra half second shows that fractions survive, and the
        // minus sign that dates before the reference work.
        QTest::newRow("a day and a half before it") << datePlist(-129600.5) << epoch.addMSecs(-129600500);
        // A 64-bit count of milliseconds ends near 9.2e18, far below this value, so the range has
        // to be checked before the number is converted.
        QTest::newRow("far beyond any calendar") << datePlist(2.9e33) << QDateTime();
        QTest::newRow("far before any calendar") << datePlist(-3.5e100) << QDateTime();
        // Not a number fails each ordered comparison, so a range test that only asks for too small
        // or too large would let it through.
        QTest::newRow("not a number") << datePlist(std::nan("")) << QDateTime();
        QTest::newRow("infinite") << datePlist(std::numeric_limits<double>::infinity()) << QDateTime();
    }

    void dates()
    {
        QFETCH(QByteArray, data);
        QFETCH(QDateTime, date);
        const auto read = PropertyList::read(data);
        // For these rows the reader must report an error with a text; an invalid date inside a
        // successful result is not enough.
        if (!date.isValid()) {
            QVERIFY(!read);
            QVERIFY(!read.error().isEmpty());
            return;
        }
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(read.value().toDateTime(), date);
    }
};

QTEST_GUILESS_MAIN(TestXcodeProject)
#include "tst_xcodeproject.moc"
