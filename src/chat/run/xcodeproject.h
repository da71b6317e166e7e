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
    // The folders the build settings name for this product (TARGET_BUILD_DIR,
    // BUILT_PRODUCTS_DIR); the app must lie inside one of them.
    QStringList buildFolders;
    bool operator==(const XcodeBuildProduct&) const = default;
};

// The product a build run installs, or why none was taken.
struct XcodeProductChoice {
    std::optional<XcodeBuildProduct> product; // inside a build folder, with a usable bundle identifier
    QString refusal; // the reason the best candidate was refused; empty when there was none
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
// <derivedData>/Build/Products.
QString productsFolder(const QUrl& derivedDataURL);
// Apps below the given build folders (not inside other apps), test runners
// left out, each once, best scheme match first and the newest among equals.
QList<XcodeBuildProduct> fallbackBuildProducts(const QStringList& buildFolders, const QString& scheme);
// Why `product` may not be installed: empty when it lies (symlinks resolved)
// inside one of `buildFolders` and has a bundle identifier simctl may be given.
QString refusalOf(const XcodeBuildProduct& product, const QStringList& buildFolders);
// The listed products on disk, best first, then the fallback search of the
// build folders the settings name and of the derived data's products: the
// first that is not refused. Blocks on the file system.
XcodeProductChoice chooseProduct(
    const QList<XcodeBuildProduct>& listed, const QUrl& derivedDataURL, const QString& scheme);

} // namespace XcodeProjectSupport
