/*
 * Picks what to build, where to run it and which app to install, working from the JSON that
 * Xcode's command-line tools print and from the folders on disk. A run goes from finding
 * containers, to choosing a scheme and a simulator, to the arguments of an XcodeBuildPlan, and
 * after the build from the listed build settings to chooseProduct. The three parsers share
 * jsonValue, which copes with text around the JSON, and hand back plain values or a failure.
 * Product selection scores the candidates, fills in missing identifiers and passes each one
 * through refusalOf before it is taken. Nothing here starts a process, and no changing state is
 * kept between calls.
 */
#include "chat/run/xcodeproject.h"

#include "chat/run/propertylist.h"
#include "platform/paths.h"
#include "support/naturalorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString standardPath(const QUrl& url) { return QDir::cleanPath(url.toLocalFile()); }

// Empty parts are skipped, so "/a/b" counts 2. Only differences and comparisons between such
// counts are used, as a measure of depth.
int componentCount(const QString& path) { return int(path.split(u'/', Qt::SkipEmptyParts).size()); }

// Judges by the last extension alone, without looking at the disk, so a plain file with such a
// name counts as a container too.
std::optional<XcodeContainerKind> kindOf(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"xcworkspace")
        return XcodeContainerKind::Workspace;
    if (ext == u"xcodeproj")
        return XcodeContainerKind::Project;
    return std::nullopt;
}

// Parses the whole output first and falls back to cutting out a part of it. The result holds an
// array or an object, and it is a failure when no part parses.
Result<QJsonValue> jsonValue(const QByteArray& bytes)
{
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    // Warning lines around the document, which may hold braces of their own:
    // try each line that opens an object or a list, up to the last closer.
    QList<std::pair<qsizetype, qsizetype>> spans;
    // Steps from line start to line start; a missing newline sets the position to -1 and ends the
    // loop. With the output "note: {x}" followed by a line {"a":1}, only the second line opens a
    // span, which then parses by itself.
    for (qsizetype at = 0; at >= 0 && at < bytes.size();
         at = bytes.indexOf('\n', at) < 0 ? -1 : bytes.indexOf('\n', at) + 1) {
        qsizetype start = at;
        while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t'))
            ++start;
        if (start >= bytes.size() || (bytes[start] != '{' && bytes[start] != '['))
            continue;
        // The closer is searched from the end of the whole output, not of this line, because a
        // document usually runs over many lines.
        const qsizetype end = bytes.lastIndexOf(bytes[start] == '{' ? '}' : ']');
        if (end > start)
            spans.append({ start, end });
    }
    // Last resort for a document that begins in the middle of a line, after other text. It is
    // appended last so that spans starting on their own line are tried first.
    const qsizetype brace = bytes.indexOf('{');
    const qsizetype endBrace = bytes.lastIndexOf('}');
    if (brace >= 0 && endBrace > brace)
        spans.append({ brace, endBrace });
    if (spans.isEmpty())
        return Result<QJsonValue>::failure(u"Xcode returned invalid JSON."_s);
    QString firstError;
    // Spans are tried in the order of their start, so an outer object comes before the objects
    // nested on its inner lines. If all fail, the error of the first is the one reported.
    for (const auto& [from, to] : spans) {
        doc = QJsonDocument::fromJson(bytes.mid(from, to - from + 1), &error);
        if (error.error == QJsonParseError::NoError)
            return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        if (firstError.isEmpty())
            firstError = error.errorString();
    }
    return Result<QJsonValue>::failure(firstError);
}

// Also true for an empty array.
bool allOf(const QJsonArray& array, QJsonValue::Type type)
{
    return std::all_of(array.begin(), array.end(), [type](const QJsonValue& v) { return v.type() == type; });
}

// Sort rank for a device name, lower first. The prefix match is case-sensitive.
int family(const QString& name)
{
    if (name.startsWith(u"iPhone"))
        return 0;
    if (name.startsWith(u"iPad"))
        return 1;
    return 2;
}

} // namespace

QString XcodeProjectContainer::id() const { return standardPath(url); }

QString XcodeProjectContainer::name() const { return QFileInfo(standardPath(url)).completeBaseName(); }

// Arguments shared by the commands run for one plan. The last one is a build setting rather than
// an option; it turns code signing off, which a simulator build can do without.
QStringList XcodeBuildPlan::commonArguments() const
{
    return { container.kind == XcodeContainerKind::Workspace ? u"-workspace"_s : u"-project"_s,
        container.url.toLocalFile(), u"-scheme"_s, scheme, u"-configuration"_s, u"Debug"_s, u"-sdk"_s,
        u"iphonesimulator"_s, u"-destination"_s, u"id="_s + deviceID, u"-derivedDataPath"_s,
        derivedDataURL.toLocalFile(), u"CODE_SIGNING_ALLOWED=NO"_s };
}

// Compared with folder names exactly, case included. These hold build output, fetched dependencies
// or tool data, whose projects are not the user's own.
const QStringList XcodeProjectSupport::ignoredDirectoryNames = { u".build"_s, u".git"_s, u".swiftpm"_s,
    u"DerivedData"_s, u"Pods"_s, u"Carthage"_s, u"node_modules"_s, u"vendor"_s };

QList<XcodeProjectContainer> XcodeProjectSupport::containers(const QUrl& root, int maximumDepth)
{
    const QString rootPath = standardPath(root);
    // A root that is itself a container is the whole answer, and nothing below it is searched.
    if (const auto kind = kindOf(rootPath))
        return { { QUrl::fromLocalFile(rootPath), *kind } };
    const int rootCount = componentCount(rootPath);
    QList<XcodeProjectContainer> found;
    // Depth-first walk that never enters hidden, ignored or container folders.
    QList<QString> pending { rootPath };
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& info : entries) {
            const QString path = info.filePath();
            // Links to folders are not followed, which keeps the walk from looping. A link with a
            // container's extension is still listed, since kindOf looks at the name.
            const bool isDir = info.isDir() && !info.isSymLink();
            // Depth is relative to the root: with root /a/b, the entry /a/b/c/App.xcodeproj has 4
            // - 2 = 2 and is dropped when maximumDepth is 1.
            const int depth = componentCount(path) - rootCount;
            if (depth > maximumDepth)
                continue;
            if (isDir && ignoredDirectoryNames.contains(info.fileName()))
                continue;
            const auto kind = kindOf(path);
            // Only folders that are not containers are queued, so the inside of a found project or
            // workspace is never listed.
            if (!kind) {
                if (isDir)
                    pending.append(path);
                continue;
            }
            // Every .xcodeproj carries a project.xcworkspace of its own, which would only
            // duplicate the project. The path test covers a root that already lies inside a
            // project.
            if (*kind == XcodeContainerKind::Workspace
                && (info.fileName() == u"project.xcworkspace" || path.contains(u".xcodeproj/")))
                continue;
            found.append({ QUrl::fromLocalFile(path), *kind });
        }
    }
    QSet<QString> seen;
    QList<XcodeProjectContainer> unique;
    for (const auto& c : found)
        if (!seen.contains(c.id())) {
            seen.insert(c.id());
            unique.append(c);
        }
    // The walk order does not matter to the caller, because this sort sets the final order: depth,
    // then kind, then path.
    std::stable_sort(unique.begin(), unique.end(), [](const XcodeProjectContainer& a, const XcodeProjectContainer& b) {
        const int da = componentCount(a.id());
        const int db = componentCount(b.id());
        if (da != db)
            return da < db;
        if (a.kind != b.kind)
            return a.kind == XcodeContainerKind::Workspace;
        return NaturalOrder::lessThan(a.id(), b.id());
    });
    return unique;
}

// Reads the names under "workspace" or, failing that, under "project". Only unparsable output is a
// failure; JSON without either group gives an empty list.
Result<QStringList> XcodeProjectSupport::schemes(const QByteArray& standardOutput)
{
    auto parsed = jsonValue(standardOutput);
    if (!parsed)
        return Result<QStringList>::failure(parsed.error());
    const QJsonObject top = parsed.value().toObject();
    QJsonObject group;
    if (top.value(u"workspace").isObject())
        group = top.value(u"workspace").toObject();
    else if (top.value(u"project").isObject())
        group = top.value(u"project").toObject();
    else
        return QStringList();
    const QJsonArray names = group.value(u"schemes").toArray();
    QStringList out;
    // A single entry that is not a string discards the whole list instead of being skipped.
    if (!group.value(u"schemes").isArray() || !allOf(names, QJsonValue::String))
        return out;
    for (const auto& v : names) {
        // Trimming comes before the duplicate check, so " App" and "App" become one entry. The
        // order of the output is kept.
        const QString name = v.toString().trimmed();
        if (!name.isEmpty() && !out.contains(name))
            out.append(name);
    }
    return out;
}

void XcodeProjectSupport::sortDevices(QList<IOSSimulatorDevice>& devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const IOSSimulatorDevice& a, const IOSSimulatorDevice& b) {
        if (a.isBooted() != b.isBooted())
            return a.isBooted();
        QString ra = a.runtime;
        QString rb = b.runtime;
        // The prefix is stripped so that only the version parts are compared.
        ra.remove(u"iOS "_s);
        rb.remove(u"iOS "_s);
        const int byRuntime = NaturalOrder::compare(ra, rb);
        // Greater goes first here, the reverse of the name comparison below, so that newer
        // runtimes lead.
        if (byRuntime != 0)
            return byRuntime > 0;
        if (family(a.name) != family(b.name))
            return family(a.name) < family(b.name);
        return NaturalOrder::lessThan(a.name, b.name);
    });
}

// Flattens the "devices" object, which maps a runtime identifier to a list of devices, into one
// sorted list. Entries that lack the needed fields are left out without an error.
Result<QList<IOSSimulatorDevice>> XcodeProjectSupport::simulatorDevices(const QByteArray& standardOutput)
{
    auto parsed = jsonValue(standardOutput);
    if (!parsed)
        return Result<QList<IOSSimulatorDevice>>::failure(parsed.error());
    QList<IOSSimulatorDevice> out;
    const QJsonObject devices = parsed.value().toObject().value(u"devices").toObject();
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        const QString identifier = it.key();
        // Runtimes of other platforms lack this marker and are skipped. A list holding anything
        // but objects drops its whole runtime.
        const qsizetype at = identifier.lastIndexOf(u".iOS-");
        if (at < 0 || !it.value().isArray() || !allOf(it.value().toArray(), QJsonValue::Object))
            continue;
        // The marker is 5 characters long, so an identifier ending in ".iOS-17-5" leaves "17-5",
        // which becomes "17.5" and then "iOS 17.5".
        QString version = identifier.mid(at + 5);
        version.replace(u'-', u'.');
        const QString runtime = u"iOS "_s + version;
        for (const auto& entry : it.value().toArray()) {
            const QJsonObject d = entry.toObject();
            // Only an explicit false excludes a device; a missing or non-boolean flag counts as
            // available.
            if (d.value(u"isAvailable").isBool() && !d.value(u"isAvailable").toBool())
                continue;
            if (!d.value(u"udid").isString() || !d.value(u"name").isString())
                continue;
            const QString state = d.value(u"state").isString() ? d.value(u"state").toString() : u"Shutdown"_s;
            out.append({ d.value(u"udid").toString(), d.value(u"name").toString(), runtime, state });
        }
    }
    sortDevices(out);
    return out;
}

// Turns build settings into app products, one for each target that yields an .app. Nothing is
// checked on disk here: a listed product may not have been built, which chooseProduct sorts out.
Result<QList<XcodeBuildProduct>> XcodeProjectSupport::buildProducts(const QByteArray& standardOutput)
{
    auto parsed = jsonValue(standardOutput);
    if (!parsed)
        return Result<QList<XcodeBuildProduct>>::failure(parsed.error());
    QJsonArray entries;
    if (parsed.value().isArray())
        entries = parsed.value().toArray();
    else if (parsed.value().isObject())
        entries.append(parsed.value()); // one target without its list brackets
    QList<XcodeBuildProduct> out;
    for (const auto& e : entries) {
        const QJsonObject entry = e.toObject();
        const QJsonObject settings = entry.value(u"buildSettings").toObject();
        if (!entry.value(u"buildSettings").isObject())
            continue;
        QString name;
        if (settings.value(u"WRAPPER_NAME").isString())
            name = settings.value(u"WRAPPER_NAME").toString();
        else if (settings.value(u"FULL_PRODUCT_NAME").isString())
            name = settings.value(u"FULL_PRODUCT_NAME").toString();
        // Frameworks, test bundles and other targets end here, as does an app whose folder is
        // unknown, since its path could not be formed.
        if (!name.toLower().endsWith(u".app") || !settings.value(u"TARGET_BUILD_DIR").isString())
            continue;
        XcodeBuildProduct product;
        product.appURL = QUrl::fromLocalFile(settings.value(u"TARGET_BUILD_DIR").toString() + u'/' + name);
        if (settings.value(u"PRODUCT_BUNDLE_IDENTIFIER").isString())
            product.bundleIdentifier = settings.value(u"PRODUCT_BUNDLE_IDENTIFIER").toString();
        if (entry.value(u"target").isString())
            product.targetName = entry.value(u"target").toString();
        // The two settings often name the same folder, in which case it is stored once. A missing
        // or non-string value reads as an empty string and is skipped.
        for (const auto key : { u"TARGET_BUILD_DIR", u"BUILT_PRODUCTS_DIR" }) {
            const QString folder = settings.value(QStringView(key)).toString();
            if (!folder.isEmpty() && !product.buildFolders.contains(folder))
                product.buildFolders.append(folder);
        }
        out.append(product);
    }
    return out;
}

// Tries ever weaker hints in turn: the previous choice, the container's name, the project folder's
// name, the first scheme that looks like an app, and finally the first of all. With AppTests,
// Pods-App and Shop and no name match, Shop is returned. There is no value only when the list is
// empty.
std::optional<QString> XcodeProjectSupport::preferredScheme(const QStringList& schemes,
    const XcodeProjectContainer& container, const QUrl& projectURL, const std::optional<QString>& previous)
{
    if (schemes.isEmpty())
        return std::nullopt;
    // The remembered scheme must match exactly and still exist; the name matches below ignore
    // case.
    if (previous && schemes.contains(*previous))
        return previous;
    const QString containerName = container.name();
    for (const auto& s : schemes)
        if (s.compare(containerName, Qt::CaseInsensitive) == 0)
            return s;
    const QString folderName = QFileInfo(standardPath(projectURL)).fileName();
    for (const auto& s : schemes)
        if (s.compare(folderName, Qt::CaseInsensitive) == 0)
            return s;
    for (const auto& s : schemes) {
        const QString lower = s.toLower();
        if (!lower.contains(u"test") && !lower.startsWith(u"pods-"))
            return s;
    }
    return schemes.first();
}

QString XcodeProjectSupport::displayArgument(const QString& argument)
{
    // Characters that may stay unquoted besides letters, digits and combining marks. An argument
    // such as id=AB-1 is shown bare, while one with a space gets quotes.
    static const QString plain = u"-_./=:"_s;
    const bool safe = std::all_of(argument.begin(), argument.end(),
        [](QChar c) { return c.isLetterOrNumber() || c.isMark() || plain.contains(c); });
    if (safe)
        return argument;
    QString quoted = argument;
    // A single quote cannot appear within single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

QString XcodeProjectSupport::displayCommand(const QString& executable, const QStringList& arguments)
{
    // The executable is cut to its file name, so /usr/bin/xcrun is shown as xcrun. The string is
    // for reading; the real path is lost in it.
    QStringList parts { displayArgument(QFileInfo(executable).fileName()) };
    for (const auto& a : arguments)
        parts.append(displayArgument(a));
    return parts.join(u' ');
}

// The name depends on nothing but the cleaned path, so a project finds its earlier build data
// again after a restart. Changing the hash or the path form would send existing projects to new,
// empty folders.
QUrl XcodeProjectSupport::derivedDataDirectory(const QUrl& projectURL)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : standardPath(projectURL).toUtf8()) {
        // The cast matters where char is signed: byte 0xC3 of an accented letter would otherwise
        // be sign-extended and flip the upper bits of the hash too. The multiplication below wraps
        // modulo 2^64, as the hash expects.
        hash ^= quint8(byte);
        hash *= 0x100000001b3ULL;
    }
    return QUrl::fromLocalFile(Paths::appCache() + u"/DerivedData/"_s + QString::number(hash, 16));
}

bool XcodeProjectSupport::isValidBundleIdentifier(const QString& identifier)
{
    // The first character must be a letter or digit, so an identifier cannot begin with a dash and
    // be taken for an option. An empty string and com.example_app fail, while com.example.App
    // matches.
    static const QRegularExpression pattern(u"^[A-Za-z0-9][A-Za-z0-9.-]*$"_s);
    return pattern.match(identifier).hasMatch();
}

// The points add up. For scheme Shop, a Shop.app with target Shop and an identifier gets 10 + 100
// + 80 + 30 = 220, while ShopKit.app with target ShopKit and no identifier gets 30 for the partial
// match.
int XcodeProjectSupport::productScore(const XcodeBuildProduct& product, const QString& scheme)
{
    const QString name = QFileInfo(product.appURL.toLocalFile()).completeBaseName().toLower();
    const QString s = scheme.toLower();
    int score = 0;
    if (product.bundleIdentifier)
        score += 10;
    if (name == s)
        score += 100;
    if (product.targetName && product.targetName->compare(scheme, Qt::CaseInsensitive) == 0)
        score += 80;
    if (name.contains(s) || s.contains(name))
        score += 30;
    return score;
}

// On every failure the product comes back unchanged, still without an identifier, and it is
// refusalOf that then rejects it. An identifier already present is kept and the file is not
// opened.
XcodeBuildProduct XcodeProjectSupport::completedProduct(const XcodeBuildProduct& product)
{
    if (product.bundleIdentifier)
        return product;
    QFile file(product.appURL.toLocalFile() + u"/Info.plist"_s);
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024 * 1024)
        return product;
    const auto plist = PropertyList::read(file.readAll());
    if (!plist)
        return product;
    const QVariant id = plist.value().toMap().value(u"CFBundleIdentifier"_s);
    if (id.typeId() != QMetaType::QString)
        return product;
    XcodeBuildProduct out = product;
    out.bundleIdentifier = id.toString();
    return out;
}

QString XcodeProjectSupport::productsFolder(const QUrl& derivedDataURL)
{
    return derivedDataURL.toLocalFile() + u"/Build/Products"_s;
}

// Searches each folder breadth-first, nearest levels first. Both the entry budget and the set of
// seen apps are shared by all the roots.
QList<XcodeBuildProduct> XcodeProjectSupport::fallbackBuildProducts(
    const QStringList& buildFolders, const QString& scheme)
{
    // Products sit a level or two below a build folder; the walk stays
    // shallow and bounded whatever folder the settings name.
    constexpr int maximumDepth = 3;
    constexpr int maximumEntries = 20000;
    struct Found {
        XcodeBuildProduct product;
        qint64 modified = 0;
    };
    QList<Found> found;
    QSet<QString> seen;
    int entries = 0;
    for (const QString& root : buildFolders) {
        QList<std::pair<QString, int>> pending { { root, 0 } };
        while (!pending.isEmpty() && entries < maximumEntries) {
            const auto [folder, depth] = pending.takeFirst();
            const QFileInfoList items = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& info : items) {
                // Leaves only the loop over this folder; the while condition then stops this root
                // and the remaining ones.
                if (++entries > maximumEntries)
                    break;
                if (info.suffix().toLower() != u"app") {
                    // Roots have depth 0 and folders are listed at depths 0, 1 and 2, so an app
                    // can be found at most three levels down. Bundles ending in .app are never
                    // queued, which keeps apps embedded in them out of the results.
                    if (!info.isSymLink() && depth + 1 < maximumDepth)
                        pending.append({ info.filePath(), depth + 1 });
                    continue;
                }
                const QString lower = info.fileName().toLower();
                if (lower.contains(u"test") || lower.contains(u"runner"))
                    continue;
                // The canonical path is the key because build folders may overlap, for example
                // Build/Products and a folder inside it, and because links can lead to the same
                // app. It is empty when the target does not exist.
                const QString identity = info.canonicalFilePath();
                if (identity.isEmpty() || seen.contains(identity))
                    continue;
                seen.insert(identity);
                XcodeBuildProduct product;
                product.appURL = QUrl::fromLocalFile(info.filePath());
                // The real target is unknown here, so the bundle's base name stands in for it. An
                // app named like the scheme thus also earns the target points in productScore.
                product.targetName = info.completeBaseName();
                // A build with nothing to do leaves the bundle's times as they
                // were; its Info.plist is rewritten by any build that changed it.
                const QFileInfo plist(info.filePath() + u"/Info.plist"_s);
                const qint64 modified = std::max(info.lastModified().toMSecsSinceEpoch(),
                    plist.exists() ? plist.lastModified().toMSecsSinceEpoch() : qint64(0));
                // The identifier is filled in before sorting because it counts in the score.
                found.append({ completedProduct(product), modified });
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [&scheme](const Found& a, const Found& b) {
        const int sa = productScore(a.product, scheme);
        const int sb = productScore(b.product, scheme);
        return sa != sb ? sa > sb : a.modified > b.modified;
    });
    QList<XcodeBuildProduct> out;
    for (const Found& f : found)
        out.append(f.product);
    return out;
}

// The checks run in order and the first that fails gives the message. The identifier is
// dereferenced only after the check that it is present, so that order must stay. With no build
// folders every product is refused.
QString XcodeProjectSupport::refusalOf(const XcodeBuildProduct& product, const QStringList& buildFolders)
{
    const QString path = product.appURL.toLocalFile();
    const bool inside = std::any_of(buildFolders.begin(), buildFolders.end(),
        [&path](const QString& folder) { return Paths::isInside(folder, path); });
    if (!inside)
        return u"The app is outside the build folder: %1"_s.arg(path);
    if (!product.bundleIdentifier)
        return u"The app has no bundle identifier: %1"_s.arg(path);
    if (!isValidBundleIdentifier(*product.bundleIdentifier))
        return u"The bundle identifier \"%1\" is not allowed."_s.arg(*product.bundleIdentifier);
    return {};
}

// Listed products come first because their paths come from the build settings; the search on disk
// runs only when none of them is accepted.
XcodeProductChoice XcodeProjectSupport::chooseProduct(
    const QList<XcodeBuildProduct>& listed, const QUrl& derivedDataURL, const QString& scheme)
{
    // One list serves two purposes: the folders in which an app is accepted and the roots of the
    // fallback search. The derived data's products folder is always part of it, even when no
    // products are listed.
    QStringList folders;
    for (const auto& p : listed)
        for (const QString& folder : p.buildFolders)
            if (!folders.contains(folder))
                folders.append(folder);
    folders.append(productsFolder(derivedDataURL));

    QList<XcodeBuildProduct> existing;
    // The settings also name products that were never built, so those absent from disk are dropped
    // before ranking. The stable sort keeps the listed order among equal scores.
    for (const auto& p : listed)
        if (QFileInfo::exists(p.appURL.toLocalFile()))
            existing.append(p);
    std::stable_sort(existing.begin(), existing.end(),
        [&scheme](const auto& a, const auto& b) { return productScore(a, scheme) > productScore(b, scheme); });
    XcodeProductChoice choice;
    // Completes and checks one candidate, and returns true once it is stored. Only the first
    // refusal is kept, which belongs to the best-ranked candidate tried. It stays set when a later
    // candidate is accepted, so callers should look at the product before the refusal.
    const auto take = [&](const XcodeBuildProduct& candidate) {
        const XcodeBuildProduct product = completedProduct(candidate);
        const QString refusal = refusalOf(product, folders);
        if (refusal.isEmpty())
            choice.product = product;
        else if (choice.refusal.isEmpty())
            choice.refusal = refusal;
        return refusal.isEmpty();
    };
    for (const auto& p : existing)
        if (take(p))
            return choice;
    for (const auto& p : fallbackBuildProducts(folders, scheme))
        if (take(p))
            return choice;
    // No candidate was accepted: the product is unset, and the refusal is empty only if there was
    // nothing to try.
    return choice;
}
