#pragma once

#include "chat/run/projectcommand.h"
#include "chat/run/xcodeproject.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// Where the Run pane stands. Two phases carry a message.
struct ChatRunPhase {
    enum class Kind {
        Unavailable,
        Failed,
        Discovering,
        Ready,
        Building,
        Built,
        Booting,
        Installing,
        Launching,
        Running,
        Stopping,
        Stopped,
    };
    Kind kind = Kind::Unavailable;
    QString message; // Unavailable and Failed only

    static ChatRunPhase unavailable(const QString& m) { return { Kind::Unavailable, m }; }
    static ChatRunPhase failed(const QString& m) { return { Kind::Failed, m }; }
    static ChatRunPhase of(Kind k) { return { k, {} }; }

    QString displayName() const;
    // Busy phases: no build may start and the selection is locked.
    bool isBusy() const;
    bool locksConfiguration() const { return isBusy() || kind == Kind::Running; }
    bool operator==(const ChatRunPhase&) const = default;
};

namespace ChatRunError {
QString commandFailed(const QString& label, int status, const QString& output);
inline constexpr auto missingBuildProduct
    = "The build succeeded, but Vantrel could not locate an iOS .app product for this scheme.";
inline constexpr auto missingConfiguration = "Choose an Xcode container, scheme, and iOS Simulator before building.";
// What simctl says when asked to terminate an app that is not running.
bool meansNotRunning(const QString& text);
} // namespace ChatRunError

// The Run pane's model: discovery, build, install, launch and preview of an
// iOS project. Every tool call runs off the main thread or streams through
// the event loop; an operation that was superseded (a newer build, a project
// switch, a stop) publishes nothing.
class ChatRunModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int outputLimit = 320000;
    static constexpr int outputTailForChat = 18000;
    static constexpr int previewPauseMs = 900;
    static constexpr int liveWindowMs = 3000;

    // How long each simulator step may run before its process group is ended
    // and the run fails naming the step. A first boot of a fresh simulator
    // and the install of a large app can take minutes; the build has no limit.
    struct StepLimits {
        std::chrono::milliseconds boot = std::chrono::seconds(120);
        std::chrono::milliseconds bootStatus = std::chrono::seconds(300);
        std::chrono::milliseconds install = std::chrono::seconds(300);
        std::chrono::milliseconds launch = std::chrono::seconds(120);
    };

    explicit ChatRunModel(QObject* parent = nullptr);
    ~ChatRunModel() override;

    // The tools, honouring VANTREL_TOOL_XCODEBUILD / VANTREL_TOOL_XCRUN.
    static QString xcodebuildPath();
    static QString xcrunPath();
    static bool toolsAvailable();

    // Follows `folder` (a file URL; empty for none). The same folder again changes nothing.
    void setProjectURL(const QUrl& folder);
    QUrl projectURL() const { return m_projectURL; }

    void refreshConfiguration();
    void selectContainer(const QString& id);
    void selectScheme(const QString& scheme);
    void selectDevice(const QString& id);
    void setPreviewVisible(bool visible);
    void setStepLimits(const StepLimits& limits) { m_stepLimits = limits; }
    // How discovery finds the containers below the project folder; runs off
    // the main thread, beside the simulator listing.
    using ContainerWalk = std::function<QList<XcodeProjectContainer>(const QUrl& folder, int maximumDepth)>;
    void setContainerWalk(ContainerWalk walk) { m_containerWalk = std::move(walk); }

    void startOperation(bool runAfterBuilding);
    void stop();

    void capturePreviewNow(bool reportErrors);
    void attachPreviewToChat();
    void openSimulator();
    void sendOutputToChat();
    void clearOutput();
    void clearErrorMessage();

    const QList<XcodeProjectContainer>& containers() const { return m_containers; }
    const QStringList& schemes() const { return m_schemes; }
    const QList<IOSSimulatorDevice>& devices() const { return m_devices; }
    std::optional<QString> selectedContainerID() const { return m_selectedContainerID; }
    std::optional<QString> selectedScheme() const { return m_selectedScheme; }
    std::optional<QString> selectedDeviceID() const { return m_selectedDeviceID; }
    std::optional<XcodeProjectContainer> selectedContainer() const;
    std::optional<IOSSimulatorDevice> selectedDevice() const;
    ChatRunPhase phase() const { return m_phase; }
    QString output() const { return m_output; }
    QByteArray previewPng() const { return m_previewPng; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    std::optional<QUrl> builtAppURL() const { return m_builtAppURL; }
    std::optional<QString> bundleIdentifier() const { return m_bundleIdentifier; }
    bool isPreviewVisible() const { return m_previewVisible; }

    bool canBuild() const;
    bool canStop() const { return m_phase.locksConfiguration(); }
    bool isConfigurationLocked() const { return m_phase.locksConfiguration(); }
    // The preview loop runs and its last capture succeeded within 3 s.
    bool isLive() const;
    bool isCaptureInFlight() const { return m_captureInFlight; }

    // The text inserted into the composer for `tail`, fenced so that no run
    // of backquotes inside can close the block.
    static QString promptForOutput(const QString& tail);

Q_SIGNALS:
    void changed();
    // `text` was added at the end of output() (whose start may have been
    // trimmed to the limit meanwhile).
    void outputAppended(const QString& text);
    // output() was replaced as a whole (cleared, another project).
    void outputReset();
    void previewChanged();

private:
    using Done = std::function<void(std::optional<QString> error)>;

    void cancelLocalWork();
    void cancelDiscovery();
    struct DiscoveryJoin;
    void finishDiscovery(quint64 generation, const std::shared_ptr<DiscoveryJoin>& join);
    void loadSchemes(
        quint64 generation, const XcodeProjectContainer& container, const std::optional<QString>& previous);
    void fail(const QString& message);
    void appendOutput(const QString& text);
    void setPhase(const ChatRunPhase& phase);
    void setErrorMessage(const std::optional<QString>& message);

    void beginBuild(quint64 generation, bool run);
    // Streams one command into the console; `done` gets the error text, none on success.
    void execute(quint64 generation, const QString& executable, const QStringList& arguments, const QString& label,
        std::optional<std::chrono::milliseconds> timeLimit,
        std::function<void(std::optional<QString> error, const QString& output)> done);
    void afterBuild(quint64 generation, const XcodeBuildPlan& plan, bool run);
    void runProduct(quint64 generation, const XcodeBuildProduct& product);
    void restartPreviewLoopIfNeeded();
    void stopPreviewLoop();
    void previewTick(quint64 generation);
    void capture(std::function<void(std::optional<QString> error)> done);

    QUrl m_projectURL;
    QList<XcodeProjectContainer> m_containers;
    QStringList m_schemes;
    QList<IOSSimulatorDevice> m_devices;
    std::optional<QString> m_selectedContainerID;
    std::optional<QString> m_selectedScheme;
    std::optional<QString> m_selectedDeviceID;
    ChatRunPhase m_phase = ChatRunPhase::unavailable(QStringLiteral("Choose a project to begin."));
    QString m_output;
    QByteArray m_previewPng;
    std::optional<QString> m_errorMessage;
    std::optional<QUrl> m_builtAppURL;
    std::optional<QString> m_bundleIdentifier;

    quint64 m_discoveryGeneration = 0;
    quint64 m_operationGeneration = 0;
    quint64 m_previewGeneration = 0;
    bool m_discovering = false;
    bool m_discoveryInterrupted = false;
    ProjectCommandCancel m_discoveryCancel;
    ProjectCommandCancel m_operationCancel;
    ContainerWalk m_containerWalk = XcodeProjectSupport::containers;
    QPointer<ProjectCommandRunner> m_activeRunner;
    bool m_previewVisible = false;
    bool m_previewLoopRunning = false;
    bool m_captureInFlight = false;
    QElapsedTimer m_lastGoodCapture;
    StepLimits m_stepLimits;
};
