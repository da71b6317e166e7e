/*
 * Runs an Xcode project on an iOS simulator for the chat's run pane: it looks up containers,
 * simulators and schemes, then builds, installs and launches, keeping the console text and a
 * screenshot for display and for the chat. The work is asynchronous, so a step remembers the
 * generation number it began with, and its callback drops the result once that number is out of
 * date. Discovery, operations and the preview loop have a counter each. Discovery has to supply a
 * container, a scheme and a device before a build can start; from there the finish of one step
 * starts the next. A failing step ends in fail(), and reaching the Running phase with the pane
 * visible starts the screenshot loop.
 */
#include "chat/run/chatrunmodel.h"

#include "chat/appevents.h"
#include "chat/run/escapesequencefilter.h"
#include "platform/paths.h"
#include "support/checkedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Shared by the simulator list, the scheme list and the build settings query after a build, so a
// change here reaches all three.
constexpr auto listingTimeout = 120s;
constexpr auto screenshotTimeout = 10s;
constexpr auto terminateTimeout = 15s;

// A captured tool's output as the pane shows it: UTF-8 (nothing when it is
// not) without terminal control sequences.
QString decoded(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder does its work while the result is converted to QString, so hasError() has an
    // answer only after this assignment.
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : EscapeSequenceFilter::strip(text);
}

// The last `count` user-perceived characters: a surrogate pair, an emoji
// sequence or a letter with its combining marks is kept whole or left out.
QString lastCharacters(const QString& text, qsizetype count)
{
    // `count` is in characters but size() is in UTF-16 units. A character takes at least one unit,
    // so a text of no more than `count` units cannot hold too many characters.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype from = text.size();
    for (qsizetype n = 0; n < count; ++n) {
        // Steps back one whole character per round. For "ab" followed by an emoji of two units and
        // a count of 1, the boundary moves from 4 to 2 and the whole emoji is returned.
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        from = previous;
    }
    return text.mid(from);
}

// Where to cut the text near `from` without splitting a character: the cut
// moves forward to the next character boundary. Only the neighbourhood of the
// cut is looked at, so trimming a long text costs the same as a short one.
qsizetype characterBoundaryFrom(const QString& text, qsizetype from)
{
    if (from <= 0)
        return 0;
    constexpr qsizetype context = 64;
    // With `from` at 1000 the window covers 936 to 1063 and the cut sits at position 64 in it.
    // With `from` at 10 the window begins at 0 and the cut sits at position 10.
    const qsizetype start = std::max<qsizetype>(0, from - context);
    const QString window = text.mid(start, 2 * context);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(from - start);
    if (finder.isAtBoundary())
        return from;
    const qsizetype next = finder.toNextBoundary();
    // `next` counts from the start of the window, so `start` is added to get back to a position in
    // the text. Without a further boundary everything is cut.
    return next < 0 ? text.size() : std::min(text.size(), start + next);
}

const QString trimmedNotice = u"… earlier build output trimmed …\n"_s;

QString timedOutMessage(const QString& label) { return u"%1 did not finish in time and was stopped."_s.arg(label); }

} // namespace

QString ChatRunPhase::displayName() const
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // newly added kind that has no name here.
    switch (kind) {
    case Kind::Unavailable:
        return u"Unavailable"_s;
    case Kind::Failed:
        return u"Failed"_s;
    case Kind::Discovering:
        return u"Discovering"_s;
    case Kind::Ready:
        return u"Ready"_s;
    case Kind::Building:
        return u"Building"_s;
    case Kind::Built:
        return u"Built"_s;
    case Kind::Booting:
        return u"Booting"_s;
    case Kind::Installing:
        return u"Installing"_s;
    case Kind::Launching:
        return u"Launching"_s;
    case Kind::Running:
        return u"Running"_s;
    case Kind::Stopping:
        return u"Stopping"_s;
    case Kind::Stopped:
        return u"Stopped"_s;
    }
    return {};
}

// Ready, Built, Running, Stopped, Failed and Unavailable are not busy. canBuild() relies on this:
// a new build may start while the app is running or after a failure.
bool ChatRunPhase::isBusy() const
{
    switch (kind) {
    case Kind::Discovering:
    case Kind::Building:
    case Kind::Booting:
    case Kind::Installing:
    case Kind::Launching:
    case Kind::Stopping:
        return true;
    default:
        return false;
    }
}

// Recognises the wording by which a terminate command says there was no app to end. stop() passes
// it both output streams and then does not report a failure.
bool ChatRunError::meansNotRunning(const QString& text)
{
    return text.contains(u"not running"_s, Qt::CaseInsensitive)
        || text.contains(u"found nothing to terminate"_s, Qt::CaseInsensitive);
}

QString ChatRunError::commandFailed(const QString& label, int status, const QString& output)
{
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return u"%1 exited with status %2."_s.arg(label).arg(status);
    // The output is filled in last, so a "%1" that happens to be in it is not taken for a place
    // marker. Its end is kept rather than its beginning, up to 1200 characters.
    return u"%1 exited with status %2: %3"_s.arg(label).arg(status).arg(lastCharacters(trimmed, 1200));
}

ChatRunModel::ChatRunModel(QObject* parent)
    : QObject(parent)
{
}

// Cancelling advances the generations and ends the active command, so work under way does not
// outlast the model it reports to.
ChatRunModel::~ChatRunModel() { cancelLocalWork(); }

QString ChatRunModel::xcodebuildPath() { return Paths::tool(u"xcodebuild"_s, u"/usr/bin/xcodebuild"_s); }

QString ChatRunModel::xcrunPath() { return Paths::tool(u"xcrun"_s, u"/usr/bin/xcrun"_s); }

bool ChatRunModel::toolsAvailable()
{
    const QFileInfo build(xcodebuildPath());
    const QFileInfo run(xcrunPath());
    // A bare tool name would be checked against the current directory, so a path that is not
    // absolute counts as unavailable.
    return build.isAbsolute() && build.isExecutable() && run.isAbsolute() && run.isExecutable();
}

// Looks the id up in the current list each time. An id that is no longer listed gives nullopt, the
// same as no choice at all.
std::optional<XcodeProjectContainer> ChatRunModel::selectedContainer() const
{
    if (!m_selectedContainerID)
        return std::nullopt;
    for (const auto& c : m_containers)
        if (c.id() == *m_selectedContainerID)
            return c;
    return std::nullopt;
}

std::optional<IOSSimulatorDevice> ChatRunModel::selectedDevice() const
{
    if (!m_selectedDeviceID)
        return std::nullopt;
    for (const auto& d : m_devices)
        if (d.id == *m_selectedDeviceID)
            return d;
    return std::nullopt;
}

bool ChatRunModel::canBuild() const
{
    return selectedContainer() && m_selectedScheme && selectedDevice() && !m_phase.isBusy();
}

// Live means that the loop runs and its last good screenshot is at most liveWindowMs old.
// Screenshots that keep failing therefore end the live state by themselves. The timer is checked
// for validity first, because an unstarted one has no meaningful elapsed time.
bool ChatRunModel::isLive() const
{
    return m_previewLoopRunning && m_lastGoodCapture.isValid() && m_lastGoodCapture.elapsed() <= liveWindowMs;
}

// Sets the phase and announces it at once. Code that changes other fields along with the phase
// assigns m_phase directly and emits changed() after the last of them.
void ChatRunModel::setPhase(const ChatRunPhase& phase)
{
    m_phase = phase;
    Q_EMIT changed();
}

void ChatRunModel::setErrorMessage(const std::optional<QString>& message)
{
    m_errorMessage = message;
    Q_EMIT changed();
}

void ChatRunModel::appendOutput(const QString& text)
{
    // Each call is stripped on its own, so a control sequence split over two calls would not be
    // recognised here. execute() therefore passes its text through a filter that lives as long as
    // the command.
    const QString clean = EscapeSequenceFilter::strip(text);
    if (clean.isEmpty())
        return;
    m_output += clean;
    if (m_output.size() > outputLimit) {
        // The cut is made before the notice goes in front, so m_output can exceed outputLimit by
        // the length of the notice. Code that needs a strict maximum has to allow for that.
        m_output.remove(0, characterBoundaryFrom(m_output, m_output.size() - outputLimit));
        m_output.prepend(trimmedNotice);
    }
    // Listeners get just the new text, while the trimmed whole stays in m_output.
    Q_EMIT outputAppended(clean);
}

void ChatRunModel::clearOutput()
{
    m_output.clear();
    Q_EMIT outputReset();
}

void ChatRunModel::clearErrorMessage() { setErrorMessage(std::nullopt); }

// The common end of failed discovery, build, install and launch steps. The message goes into the
// phase, the error and the console before changed() is emitted, so a listener finds all three in
// agreement.
void ChatRunModel::fail(const QString& message)
{
    m_phase = ChatRunPhase::failed(message);
    m_errorMessage = message;
    appendOutput(u"\nError: "_s + message + u"\n"_s);
    Q_EMIT changed();
}

void ChatRunModel::cancelLocalWork()
{
    cancelDiscovery();
    // The generation moves on before the runner is terminated, so the finish of that runner is
    // already out of date and cannot start the next step. The cancelled token stays in place until
    // startOperation() makes a new one.
    ++m_operationGeneration;
    m_operationCancel.cancel();
    stopPreviewLoop();
    if (m_activeRunner)
        m_activeRunner->terminate();
}

void ChatRunModel::cancelDiscovery()
{
    // This counter also marks the project for capture(), so a screenshot under way when discovery
    // is cancelled or restarted is not shown.
    ++m_discoveryGeneration;
    m_discovering = false;
    m_discoveryCancel.cancel();
    // A cancelled token would stop the next discovery too, so a fresh one takes its place straight
    // away.
    m_discoveryCancel = ProjectCommandCancel();
}

void ChatRunModel::setProjectURL(const QUrl& folder)
{
    QUrl standard;
    if (!folder.isEmpty())
        standard = QUrl::fromLocalFile(QDir::cleanPath(folder.toLocalFile()));
    if (standard == m_projectURL)
        return;
    // Comes before the fields are cleared, so late results of the former project are out of date
    // and cannot fill them again.
    cancelLocalWork();
    m_projectURL = standard;
    m_containers.clear();
    m_schemes.clear();
    m_devices.clear();
    m_selectedContainerID.reset();
    m_selectedScheme.reset();
    m_selectedDeviceID.reset();
    m_builtAppURL.reset();
    m_bundleIdentifier.reset();
    m_previewPng.clear();
    m_lastGoodCapture.invalidate();
    m_output.clear();
    m_errorMessage.reset();
    // Emitted after all fields are reset, so a listener that reads the model back finds nothing of
    // the former project.
    Q_EMIT outputReset();
    Q_EMIT previewChanged();
    if (m_projectURL.isEmpty())
        setPhase(ChatRunPhase::unavailable(u"Choose a project to begin."_s));
    else if (m_previewVisible)
        refreshConfiguration();
    else
        setPhase(ChatRunPhase::unavailable(u"Open Run to discover this project's iOS targets."_s));
}

// Meeting point of the two parallel halves of a discovery, owned jointly by their callbacks. An
// empty optional means that half has not reported yet. The previous choices are noted at the start
// so that they can be restored if they are still on offer.
struct ChatRunModel::DiscoveryJoin {
    std::optional<QString> previousContainer;
    std::optional<QString> previousScheme;
    std::optional<QString> previousDevice;
    std::optional<QList<XcodeProjectContainer>> containers;
    std::optional<Result<ProjectCommandResult>> listing;
};

void ChatRunModel::refreshConfiguration()
{
    if (m_projectURL.isEmpty())
        return;
    cancelDiscovery();
    m_discoveryInterrupted = false;
    // Read after cancelDiscovery(), which advances the counter. Read earlier, it would make this
    // discovery discard its own results.
    const quint64 generation = m_discoveryGeneration;
    m_discovering = true;
    m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Discovering);
    m_errorMessage.reset();
    Q_EMIT changed();
    // A local copy, so the walk on the other thread reads no member of the model.
    const QUrl folder = m_projectURL;
    auto join = std::make_shared<DiscoveryJoin>();
    join->previousContainer = m_selectedContainerID;
    join->previousScheme = m_selectedScheme;
    join->previousDevice = m_selectedDeviceID;

    // The container walk and the simulator listing run side by side.
    const ContainerWalk walk = m_containerWalk;
    runOffThread<QList<XcodeProjectContainer>>(
        this, [walk, folder] { return walk(folder, 5); },
        [this, generation, join](QList<XcodeProjectContainer> containers) {
            join->containers = std::move(containers);
            finishDiscovery(generation, join);
        });
    const ProjectCommand listing { xcrunPath(), { u"simctl"_s, u"list"_s, u"devices"_s, u"available"_s, u"--json"_s },
        folder.toLocalFile() };
    ProjectCommandCapture::run(
        listing, listingTimeout, this,
        [this, generation, join](Result<ProjectCommandResult> result) {
            join->listing = std::move(result);
            finishDiscovery(generation, join);
        },
        m_discoveryCancel);
}

void ChatRunModel::finishDiscovery(quint64 generation, const std::shared_ptr<DiscoveryJoin>& join)
{
    // Both halves call this, in either order. The first to arrive finds the other optional empty
    // and leaves, and the second carries on with both results.
    if (generation != m_discoveryGeneration || !join->containers || !join->listing)
        return;
    m_discovering = false;
    const Result<ProjectCommandResult>& listing = *join->listing;
    if (!listing)
        return fail(listing.error());
    const ProjectCommandResult& result = listing.value();
    if (result.timedOut)
        return fail(timedOutMessage(u"simctl list"_s));
    if (result.status != 0)
        return fail(ChatRunError::commandFailed(u"simctl list"_s, result.status, decoded(result.standardError)));
    auto devices = XcodeProjectSupport::simulatorDevices(result.standardOutput);
    if (!devices)
        return fail(devices.error());
    // The lists are replaced only after the listing has passed each check above, so a failed
    // refresh leaves the earlier containers and devices in place.
    m_containers = *join->containers;
    m_devices = devices.value();
    // The previous simulator stays chosen if it is still listed, otherwise the first one is taken.
    // With an empty list nothing is selected.
    m_selectedDeviceID.reset();
    for (const auto& d : m_devices)
        if (join->previousDevice && d.id == *join->previousDevice)
            m_selectedDeviceID = d.id;
    if (!m_selectedDeviceID && !m_devices.isEmpty())
        m_selectedDeviceID = m_devices.first().id;
    if (m_containers.isEmpty())
        return setPhase(ChatRunPhase::unavailable(u"No .xcworkspace or .xcodeproj was found within this project."_s));
    if (m_devices.isEmpty())
        return setPhase(
            ChatRunPhase::unavailable(u"No available iOS Simulators were found. Install an iOS runtime in Xcode."_s));
    XcodeProjectContainer chosen = m_containers.first();
    for (const auto& c : m_containers)
        if (join->previousContainer && c.id() == *join->previousContainer) {
            chosen = c;
            break;
        }
    m_selectedContainerID = chosen.id();
    // Containers and devices can be shown already while the schemes are still loading. The phase
    // stays Discovering until loadSchemes() reports.
    Q_EMIT changed();
    loadSchemes(generation, chosen, join->previousScheme);
}

// Last step of discovery, also used alone when another container is picked. Both callers have set
// the Discovering phase beforehand, and the callback moves it on to Ready, Unavailable or Failed.
void ChatRunModel::loadSchemes(
    quint64 generation, const XcodeProjectContainer& container, const std::optional<QString>& previous)
{
    // finishDiscovery() has just cleared this flag. It is set again so that stop() and
    // setPreviewVisible() see that a discovery is still under way.
    m_discovering = true;
    const QUrl folder = m_projectURL;
    const ProjectCommand list { xcodebuildPath(),
        { container.kind == XcodeContainerKind::Workspace ? u"-workspace"_s : u"-project"_s,
            container.url.toLocalFile(), u"-list"_s, u"-json"_s },
        folder.toLocalFile() };
    ProjectCommandCapture::run(
        list, listingTimeout, this,
        [this, generation, container, folder, previous](Result<ProjectCommandResult> result) {
            // cancelDiscovery() advances the generation together with cancelling the command, so a
            // cancelled listing ends here and is not reported as an error.
            if (generation != m_discoveryGeneration)
                return;
            m_discovering = false;
            if (!result)
                return fail(result.error());
            if (result.value().timedOut)
                return fail(timedOutMessage(u"xcodebuild -list"_s));
            if (result.value().status != 0)
                return fail(ChatRunError::commandFailed(
                    u"xcodebuild -list"_s, result.value().status, decoded(result.value().standardError)));
            auto schemes = XcodeProjectSupport::schemes(result.value().standardOutput);
            if (!schemes)
                return fail(schemes.error());
            m_schemes = schemes.value();
            // The former scheme is a candidate after a refresh. After a change of container
            // `previous` is empty, so nothing is carried over from the other container.
            m_selectedScheme = XcodeProjectSupport::preferredScheme(m_schemes, container, folder, previous);
            if (m_schemes.isEmpty())
                setPhase(ChatRunPhase::unavailable(u"This Xcode container has no discoverable schemes."_s));
            else
                setPhase(ChatRunPhase::of(ChatRunPhase::Kind::Ready));
        },
        m_discoveryCancel);
}

void ChatRunModel::selectContainer(const QString& id)
{
    if (m_projectURL.isEmpty() || isConfigurationLocked())
        return;
    std::optional<XcodeProjectContainer> chosen;
    for (const auto& c : m_containers)
        if (c.id() == id)
            chosen = c;
    if (!chosen || m_selectedContainerID == id)
        return;
    // Another container's schemes start afresh; an error on screen stays
    // until it is dismissed.
    m_selectedContainerID = id;
    m_schemes.clear();
    m_selectedScheme.reset();
    // Ends a scheme listing that is still running for the container chosen before. The new
    // generation is read after it, for the listing started below.
    cancelDiscovery();
    const quint64 generation = m_discoveryGeneration;
    m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Discovering);
    Q_EMIT changed();
    loadSchemes(generation, *chosen, std::nullopt);
}

void ChatRunModel::selectScheme(const QString& scheme)
{
    if (isConfigurationLocked() || !m_schemes.contains(scheme))
        return;
    m_selectedScheme = scheme;
    // A new choice puts a failed, finished or stopped run behind.
    if (!m_phase.isBusy())
        m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Ready);
    Q_EMIT changed();
}

void ChatRunModel::selectDevice(const QString& id)
{
    if (isConfigurationLocked())
        return;
    bool known = false;
    for (const auto& d : m_devices)
        known = known || d.id == id;
    if (!known || m_selectedDeviceID == id)
        return;
    m_selectedDeviceID = id;
    // The old picture belongs to another simulator, so it goes at once. With the timer invalid,
    // isLive() stays false until the new device has delivered a screenshot.
    m_previewPng.clear();
    m_lastGoodCapture.invalidate();
    Q_EMIT previewChanged();
    Q_EMIT changed();
    restartPreviewLoopIfNeeded();
}

void ChatRunModel::setPreviewVisible(bool visible)
{
    if (m_previewVisible == visible)
        return;
    m_previewVisible = visible;
    // Discovers when nothing has been found yet or when stop() cut a discovery short. Otherwise
    // showing the pane again keeps the lists and choices as they are.
    if (visible && !m_projectURL.isEmpty() && (m_containers.isEmpty() || m_discoveryInterrupted) && !m_discovering
        && m_phase.kind != ChatRunPhase::Kind::Discovering)
        refreshConfiguration();
    // Serves both directions: it stops the loop when the pane is hidden and starts it when the
    // pane is shown while the app runs.
    restartPreviewLoopIfNeeded();
    Q_EMIT changed();
}

// ---- build, install, launch, stop ----

void ChatRunModel::startOperation(bool runAfterBuilding)
{
    const auto container = selectedContainer();
    const auto device = selectedDevice();
    if (!container || !m_selectedScheme || !device || m_projectURL.isEmpty())
        return fail(QString::fromLatin1(ChatRunError::missingConfiguration));
    const quint64 generation = ++m_operationGeneration;
    m_operationCancel.cancel();
    // afterBuild() hands this token to the settings query, which must not begin with a token that
    // is already cancelled.
    m_operationCancel = ProjectCommandCancel();
    stopPreviewLoop();
    m_errorMessage.reset();
    m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Building);
    Q_EMIT changed();
    // The previous build's process ends before the next one starts, so two
    // xcodebuilds never write into the same build folder.
    if (m_activeRunner && m_activeRunner->isRunning()) {
        QPointer<ProjectCommandRunner> previous = m_activeRunner;
        previous->terminate();
        // Slots run in the order they were connected, so the handler from execute() has cleared
        // m_activeRunner before this one starts the next build. If startOperation() is called
        // again during the wait, each call leaves a handler here, but only the latest generation
        // gets to build.
        connect(previous.data(), &ProjectCommandRunner::finished, this, [this, generation, runAfterBuilding] {
            if (generation == m_operationGeneration)
                beginBuild(generation, runAfterBuilding);
        });
        return;
    }
    beginBuild(generation, runAfterBuilding);
}

void ChatRunModel::beginBuild(quint64 generation, bool run)
{
    // Looked up again because the wait for a previous build may lie between startOperation() and
    // this point, and the lists may have changed meanwhile.
    const auto container = selectedContainer();
    const auto device = selectedDevice();
    if (!container || !m_selectedScheme || !device)
        return fail(QString::fromLatin1(ChatRunError::missingConfiguration));
    XcodeBuildPlan plan { *container, *m_selectedScheme, device->id,
        XcodeProjectSupport::derivedDataDirectory(m_projectURL) };
    appendOutput(u"\n── Build "_s + plan.scheme + u" ──\n"_s);
    QDir().mkpath(plan.derivedDataURL.toLocalFile());
    // afterBuild() begins its query with the same common arguments, so the settings it reads
    // describe this build. An option that affects where products go belongs in commonArguments().
    QStringList arguments = plan.commonArguments();
    arguments.append(u"build"_s);
    // A build gets no time limit, unlike the simulator steps in runProduct().
    execute(generation, xcodebuildPath(), arguments, u"xcodebuild"_s, std::nullopt,
        [this, generation, plan, run](std::optional<QString> error, const QString&) {
            if (error)
                return fail(*error);
            afterBuild(generation, plan, run);
        });
}

// Runs one command of an operation as the active runner and shows its output as it arrives. `done`
// gets an error text for a failed start, a timeout or a non-zero status, and nullopt for success.
// If the generation has moved on by the time the command finishes, `done` is not called, which is
// what ends a chain after stop().
void ChatRunModel::execute(quint64 generation, const QString& executable, const QStringList& arguments,
    const QString& label, std::optional<std::chrono::milliseconds> timeLimit,
    std::function<void(std::optional<QString> error, const QString& output)> done)
{
    appendOutput(u"$ "_s + XcodeProjectSupport::displayCommand(executable, arguments) + u"\n"_s);
    auto* runner = new ProjectCommandRunner(this);
    m_activeRunner = runner;
    auto collected = std::make_shared<QString>();
    // Control sequences go before anything is kept, also when one is cut
    // between two reads, so neither the console nor an error shows them.
    auto filter = std::make_shared<EscapeSequenceFilter>();
    connect(runner, &ProjectCommandRunner::output, this, [this, generation, collected, filter](const QString& text) {
        if (generation != m_operationGeneration)
            return;
        const QString clean = filter->filter(text);
        *collected += clean;
        // Trimmed back to the limit only once it is twice as long, so that not every read moves
        // the whole text. With a limit of 100, 201 characters are cut to the last 100, and the
        // next cut comes after another 101.
        if (collected->size() > 2 * outputLimit)
            collected->remove(0, collected->size() - outputLimit);
        appendOutput(clean);
    });
    connect(
        runner, &ProjectCommandRunner::finished, this, [this, runner, generation, label, collected, done](int status) {
            // The runner is released before the generation is checked, so that one from an
            // outdated operation is cleaned up too.
            runner->deleteLater();
            // A newer command may have taken this place already, and it must stay reachable for
            // stop().
            if (m_activeRunner == runner)
                m_activeRunner.clear();
            if (generation != m_operationGeneration)
                return;
            // Asked before the status, because a command stopped for its time limit would
            // otherwise be reported with an exit status that hides the reason.
            if (runner->timedOut())
                done(timedOutMessage(label), {});
            else if (status != 0)
                done(ChatRunError::commandFailed(label, status, *collected), *collected);
            else
                done(std::nullopt, *collected);
        });
    const Status started = runner->start({ executable, arguments, m_projectURL.toLocalFile() }, timeLimit);
    if (!started) {
        runner->deleteLater();
        m_activeRunner.clear();
        done(started.error(), {});
    }
}

// Asks xcodebuild for the settings of the finished build to find the app and its bundle
// identifier, then either reports success or goes on to runProduct().
void ChatRunModel::afterBuild(quint64 generation, const XcodeBuildPlan& plan, bool run)
{
    QStringList arguments = plan.commonArguments();
    arguments << u"-showBuildSettings"_s << u"-json"_s;
    const ProjectCommand query { xcodebuildPath(), arguments, m_projectURL.toLocalFile() };
    // The worker gets its own copy, since startOperation() replaces the member while a query may
    // still be running.
    const ProjectCommandCancel cancel = m_operationCancel;
    using Found = Result<XcodeProductChoice>;
    runOffThread<Found>(
        this,
        [query, plan, cancel]() -> Found {
            auto result = ProjectCommandCapture::runSynchronously(query, listingTimeout, cancel);
            if (!result)
                return Found::failure(result.error());
            QList<XcodeBuildProduct> listed;
            // A query that timed out, failed or gave unreadable output is not an error by itself.
            // The list stays empty, and chooseProduct() has just the build folder and the scheme
            // to go by.
            if (!result.value().timedOut && !result.value().cancelled && result.value().status == 0) {
                auto products = XcodeProjectSupport::buildProducts(result.value().standardOutput);
                if (products)
                    listed = products.value();
            }
            return Found(XcodeProjectSupport::chooseProduct(listed, plan.derivedDataURL, plan.scheme));
        },
        [this, generation, run](Found found) {
            if (generation != m_operationGeneration)
                return;
            if (!found)
                return fail(found.error());
            const auto& product = found.value().product;
            // Both values are replaced, also by nothing, so stop() cannot use the identifier of an
            // earlier build.
            m_builtAppURL = product ? std::optional(product->appURL) : std::nullopt;
            m_bundleIdentifier = product ? product->bundleIdentifier : std::nullopt;
            if (!run) {
                m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Built);
                appendOutput(u"\nBuild succeeded.\n"_s);
                Q_EMIT changed();
                return;
            }
            // A missing product matters only for running; a plain build has already been reported
            // as successful above.
            if (!product) {
                const QString& refusal = found.value().refusal;
                return fail(refusal.isEmpty() ? QString::fromLatin1(ChatRunError::missingBuildProduct) : refusal);
            }
            runProduct(generation, *product);
        });
}

// Takes the product through boot, boot wait, install and launch. The steps are defined last to
// first because each lambda captures the one that follows it. The product must have a bundle
// identifier, as it is dereferenced without a check.
void ChatRunModel::runProduct(quint64 generation, const XcodeBuildProduct& product)
{
    const auto device = selectedDevice();
    if (!device)
        return fail(QString::fromLatin1(ChatRunError::missingConfiguration));
    const QString udid = device->id;
    const QString bundle = *product.bundleIdentifier;
    // The canonical path has symbolic links resolved, and is empty if the app does not exist.
    const QString appPath = QFileInfo(product.appURL.toLocalFile()).canonicalFilePath();
    const QString xcrun = xcrunPath();

    auto launch = [this, generation, udid, bundle, xcrun] {
        setPhase(ChatRunPhase::of(ChatRunPhase::Kind::Launching));
        execute(generation, xcrun, { u"simctl"_s, u"launch"_s, u"--terminate-running-process"_s, udid, bundle },
            u"simctl launch"_s, m_stepLimits.launch,
            [this, udid, bundle](std::optional<QString> error, const QString&) {
                if (error)
                    return fail(*error);
                // The list dates from the last discovery. Noting the new state here keeps it in
                // step without another simulator listing.
                for (auto& d : m_devices)
                    if (d.id == udid) {
                        d.state = u"Booted"_s;
                        break;
                    }
                m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Running);
                appendOutput(u"\nApp launched: "_s + bundle + u"\n"_s);
                Q_EMIT changed();
                restartPreviewLoopIfNeeded();
            });
    };
    auto install = [this, generation, udid, appPath, xcrun, launch] {
        setPhase(ChatRunPhase::of(ChatRunPhase::Kind::Installing));
        execute(generation, xcrun, { u"simctl"_s, u"install"_s, udid, appPath }, u"simctl install"_s,
            m_stepLimits.install, [this, launch](std::optional<QString> error, const QString&) {
                if (error)
                    return fail(*error);
                launch();
            });
    };
    // The boot command can return before the simulator is ready for use, so the install waits for
    // bootstatus, also when the device was listed as booted.
    auto waitForBoot = [this, generation, udid, xcrun, install] {
        setPhase(ChatRunPhase::of(ChatRunPhase::Kind::Booting));
        execute(generation, xcrun, { u"simctl"_s, u"bootstatus"_s, udid, u"-b"_s }, u"simctl bootstatus"_s,
            m_stepLimits.bootStatus, [this, install](std::optional<QString> error, const QString&) {
                if (error)
                    return fail(*error);
                install();
            });
    };
    setPhase(ChatRunPhase::of(ChatRunPhase::Kind::Booting));
    if (device->isBooted())
        return waitForBoot();
    execute(generation, xcrun, { u"simctl"_s, u"boot"_s, udid }, u"simctl boot"_s, m_stepLimits.boot,
        [this, waitForBoot](std::optional<QString> error, const QString& output) {
            // The device may have been started since it was listed. The boot command then fails
            // but names the current state as Booted, and that counts as success. After a timeout
            // or a failed start the output is empty, so those remain errors.
            if (error && !output.contains(u"current state: Booted"_s, Qt::CaseInsensitive))
                return fail(*error);
            if (error)
                appendOutput(u"Simulator is already booted.\n"_s);
            waitForBoot();
        });
}

// Ends whatever is in progress, then asks the simulator to terminate the app last built. The
// generation moves on first, so that no callback of the stopped operation can change the phase
// afterwards.
void ChatRunModel::stop()
{
    const quint64 generation = ++m_operationGeneration;
    m_operationCancel.cancel();
    // A discovery in progress ends with its tools, and says nothing later;
    // the pane shown again starts it afresh.
    if (m_discovering || m_phase.kind == ChatRunPhase::Kind::Discovering)
        m_discoveryInterrupted = true;
    cancelDiscovery();
    stopPreviewLoop();
    if (m_activeRunner)
        m_activeRunner->terminate();
    const auto udid = m_selectedDeviceID;
    const auto bundle = m_bundleIdentifier;
    // Without a simulator or a usable bundle identifier there is no app to terminate, for example
    // when the build was stopped before its product was known.
    if (!udid || !bundle || !XcodeProjectSupport::isValidBundleIdentifier(*bundle)) {
        m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Stopped);
        appendOutput(u"\nStopped.\n"_s);
        Q_EMIT changed();
        return;
    }
    setPhase(ChatRunPhase::of(ChatRunPhase::Kind::Stopping));
    const ProjectCommand terminate { xcrunPath(), { u"simctl"_s, u"terminate"_s, *udid, *bundle }, {} };
    ProjectCommandCapture::run(
        terminate, terminateTimeout, this, [this, generation](Result<ProjectCommandResult> result) {
            // A build started while the terminate command was still running has set its own phase,
            // which this late answer must leave alone.
            if (generation != m_operationGeneration)
                return;
            std::optional<QString> failure;
            if (!result)
                failure = result.error();
            else if (result.value().timedOut)
                failure = timedOutMessage(u"simctl terminate"_s);
            else if (result.value().status != 0) {
                const QString text = decoded(result.value().standardError);
                // An app that had already exited counts as stopped.
                if (!ChatRunError::meansNotRunning(text + decoded(result.value().standardOutput)))
                    failure = text.trimmed().isEmpty()
                        ? ChatRunError::commandFailed(u"simctl terminate"_s, result.value().status, {})
                        : text.trimmed();
            }
            m_phase = ChatRunPhase::of(ChatRunPhase::Kind::Stopped);
            if (failure)
                appendOutput(u"\nStop failed: "_s + *failure + u"\n"_s);
            appendOutput(u"\nApp stopped.\n"_s);
            Q_EMIT changed();
        });
}

// ---- preview and hand-off ----

void ChatRunModel::restartPreviewLoopIfNeeded()
{
    stopPreviewLoop();
    if (!m_previewVisible || m_phase.kind != ChatRunPhase::Kind::Running || !m_selectedDeviceID)
        return;
    m_previewLoopRunning = true;
    const quint64 generation = m_previewGeneration;
    previewTick(generation);
}

void ChatRunModel::stopPreviewLoop()
{
    // Advanced even when no loop is running, so a tick still waiting in a timer is out of date in
    // any case.
    ++m_previewGeneration;
    if (m_previewLoopRunning) {
        m_previewLoopRunning = false;
        Q_EMIT changed();
    }
}

// One round of the loop. The next is scheduled after the screenshot has finished, so a slow
// simulator lowers the rate and captures do not pile up.
void ChatRunModel::previewTick(quint64 generation)
{
    if (generation != m_previewGeneration)
        return;
    // A capture asked for by hand, or one left from the loop before, may still be running. The
    // tick tries again after the pause.
    if (m_captureInFlight) {
        QTimer::singleShot(previewPauseMs, this, [this, generation] { previewTick(generation); });
        return;
    }
    // The error is ignored and the loop goes on, as a single missed screenshot may be followed by
    // a good one.
    capture([this, generation](std::optional<QString>) {
        if (generation != m_previewGeneration)
            return;
        QTimer::singleShot(previewPauseMs, this, [this, generation] { previewTick(generation); });
    });
}

// Takes one screenshot and reports through `done`, which is called directly when no device is
// selected. Callers check m_captureInFlight first, as this method does not.
void ChatRunModel::capture(std::function<void(std::optional<QString> error)> done)
{
    if (!m_selectedDeviceID) {
        done(u"Simulator.app could not be found."_s);
        return;
    }
    m_captureInFlight = true;
    const QString udid = *m_selectedDeviceID;
    const quint64 projectGeneration = m_discoveryGeneration;
    const ProjectCommand shot { xcrunPath(),
        { u"simctl"_s, u"io"_s, udid, u"screenshot"_s, u"--type=png"_s, u"--mask=alpha"_s, u"-"_s }, {} };
    ProjectCommandCapture::run(
        shot, screenshotTimeout, this, [this, udid, projectGeneration, done](Result<ProjectCommandResult> result) {
            // Cleared before `done` is called on any path, so the callback finds the model ready
            // for another capture.
            m_captureInFlight = false;
            if (!result)
                return done(result.error());
            const ProjectCommandResult& r = result.value();
            if (r.timedOut)
                return done(timedOutMessage(u"simctl io screenshot"_s));
            // The image arrives on standard output, so a status of 0 is not enough: the data must
            // also begin with the PNG signature.
            if (r.status != 0 || !r.standardOutput.startsWith("\x89PNG\r\n\x1a\n"))
                return done(ChatRunError::commandFailed(u"simctl io screenshot"_s, r.status, decoded(r.standardError)));
            // A screenshot of another simulator or project is not shown.
            if (projectGeneration == m_discoveryGeneration && m_selectedDeviceID == udid) {
                m_previewPng = r.standardOutput;
                m_lastGoodCapture.start();
                Q_EMIT previewChanged();
                Q_EMIT changed();
            }
            done(std::nullopt);
        });
}

void ChatRunModel::capturePreviewNow(bool reportErrors)
{
    if (m_captureInFlight)
        return;
    // Success needs no handling here, as capture() has already stored the picture and announced
    // it.
    capture([this, reportErrors](std::optional<QString> error) {
        if (error && reportErrors)
            setErrorMessage(*error);
    });
}

void ChatRunModel::attachPreviewToChat()
{
    if (m_previewPng.isEmpty())
        return;
    const QString folder = Paths::appData() + u"/iOS Captures"_s;
    if (!QDir().mkpath(folder))
        return setErrorMessage(u"The capture folder could not be created: %1"_s.arg(folder));
    // The C locale keeps the digits and the form of the name the same whatever language the user
    // has set.
    const QString stem
        = u"iOS-Preview-"_s + QLocale::c().toString(QDateTime::currentDateTime(), u"yyyy-MM-dd-HHmmss"_s);
    // A second capture in the same second gets its own name; none is replaced.
    for (int n = 1; n < 1000; ++n) {
        // The first try has no number, the second ends in "-2" and the last in "-999".
        const QString path = folder + u'/' + stem + (n == 1 ? QString() : u"-%1"_s.arg(n)) + u".png"_s;
        // Whether a name is free is learned from creating the file. Checking beforehand would
        // leave a moment in which another capture could take the name.
        const CheckedFile::Outcome written = CheckedFile::createNew(QFile::encodeName(path), m_previewPng);
        if (written.error == EEXIST)
            continue;
        if (!written)
            return setErrorMessage(u"The screenshot could not be saved: %1"_s.arg(written.reason()));
        Q_EMIT AppEvents::instance().chatAttachFile(QUrl::fromLocalFile(path));
        return;
    }
    setErrorMessage(u"The screenshot could not be saved: too many captures this second."_s);
}

void ChatRunModel::openSimulator()
{
    // The simulator application exists only where the platform tools do.
    setErrorMessage(u"Simulator.app could not be found."_s);
}

QString ChatRunModel::promptForOutput(const QString& tail)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : tail) {
        // Counts backticks in a row and starts again at any other character.
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The fence must be longer than any run of backticks in the text, or the text would close the
    // block early. A longest run of 3 gives a fence of 4, and a text without backticks gets the
    // usual 3.
    const QString fence(std::max(3, longest + 1), u'`');
    return u"iOS build and run output:\n"_s + fence + u"text\n"_s + tail + u"\n"_s + fence;
}

void ChatRunModel::sendOutputToChat()
{
    // Only the end of the console goes to the chat, cut between whole characters. A tail of
    // nothing but white space sends no prompt.
    const QString tail = lastCharacters(m_output, outputTailForChat);
    if (tail.trimmed().isEmpty())
        return;
    Q_EMIT AppEvents::instance().chatInsertPrompt(promptForOutput(tail));
}
