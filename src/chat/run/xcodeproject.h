#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

enum class XcodeContainerKind { Workspace, Project };

struct XcodeProjectContainer {
    QUrl url; // the .xcworkspace or .xcodeproj as found
    XcodeContainerKind kind = XcodeContainerKind::Project;
    QString id() const; // the standardised path
    QString name() const; // last component without extension
    bool operator==(const XcodeProjectContainer&) const = default;
};

struct IOSSimulatorDevice {
    QString id; // UDID
    QString name;
    QString runtime; // "iOS 17.5"
    QString state; // "Shutdown" when simctl gives none
    bool isBooted() const { return state.compare(QLatin1String("Booted"), Qt::CaseInsensitive) == 0; }
    bool operator==(const IOSSimulatorDevice&) const = default;
};

struct XcodeBuildProduct {
    QUrl appURL;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> targetName;
    bool operator==(const XcodeBuildProduct&) const = default;
};

struct XcodeBuildPlan {
    XcodeProjectContainer container;
    QString scheme;
    QString deviceID;
    QUrl derivedDataURL;
    QStringList commonArguments() const;
    bool operator==(const XcodeBuildPlan&) const = default;
};

namespace XcodeProjectSupport {

extern const QStringList ignoredDirectoryNames;

// Workspaces and projects below `root`, nearest first, workspaces before
// projects, then in natural order. Blocks on the file system.
QList<XcodeProjectContainer> containers(const QUrl& root, int maximumDepth);

Result<QStringList> schemes(const QByteArray& standardOutput);
Result<QList<IOSSimulatorDevice>> simulatorDevices(const QByteArray& standardOutput);
Result<QList<XcodeBuildProduct>> buildProducts(const QByteArray& standardOutput);

// Booted first, newest runtime, iPhone then iPad then others, then name.
void sortDevices(QList<IOSSimulatorDevice>& devices);

std::optional<QString> preferredScheme(const QStringList& schemes, const XcodeProjectContainer& container,
    const QUrl& projectURL, const std::optional<QString>& previous);

// "xcrun simctl boot X" as a reader would type it; arguments that need it are
// single-quoted.
QString displayArgument(const QString& argument);
QString displayCommand(const QString& executable, const QStringList& arguments);

// <cache>/Vantrel/DerivedData/<FNV-1a of the project path, hex>.
QUrl derivedDataDirectory(const QUrl& projectURL);

// A bundle identifier safe to hand to simctl.
bool isValidBundleIdentifier(const QString& identifier);

// Ranking of a built app against the scheme name.
int productScore(const XcodeBuildProduct& product, const QString& scheme);
// Fills in a missing bundle identifier from the bundle's Info.plist.
XcodeBuildProduct completedProduct(const XcodeBuildProduct& product);
// Apps in <derivedData>/Build/Products/Debug-iphonesimulator built at or after
// `builtSince` (msecs since epoch; 0 for any), test runners left out.
QList<XcodeBuildProduct> fallbackBuildProducts(const QUrl& derivedDataURL, qint64 builtSince = 0);
// The best existing product: listed ones inside the products folder first,
// then the fallback search.
std::optional<XcodeBuildProduct> chooseProduct(
    const QList<XcodeBuildProduct>& listed, const QUrl& derivedDataURL, const QString& scheme, qint64 builtSince);

} // namespace XcodeProjectSupport
