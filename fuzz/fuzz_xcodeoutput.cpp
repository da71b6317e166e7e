/*
 * Runs one input through the three JSON readers of XcodeProjectSupport and then, decoded as UTF-8,
 * through EscapeSequenceFilter. A reader that rejects the bytes only skips its own block, so the
 * later checks still run. A broken rule traps, which the fuzzer records as a crash; calls whose
 * result is dropped are made just to exercise them.
 */
#include "chat/run/escapesequencefilter.h"
#include "chat/run/xcodeproject.h"

#include "fuzzsupport.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

// The build tools' JSON replies (scheme list, simulator list, build
// settings), warning lines around them included, and their streamed output
// with terminal control sequences in it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    // This wraps the fuzzer's buffer without copying it, so it must not be used after the function
    // returns.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto schemes = XcodeProjectSupport::schemes(bytes)) {
        const QStringList names = schemes.value();
        // A set drops repeats, so a smaller set means a scheme was listed twice.
        if (QSet<QString>(names.begin(), names.end()).size() != names.size())
            __builtin_trap();
        for (const QString& name : names) {
            if (name.isEmpty() || name != name.trimmed())
                __builtin_trap();
            XcodeProjectSupport::displayArgument(name);
        }
        XcodeProjectContainer container { QUrl::fromLocalFile(QStringLiteral("/p/App.xcodeproj")) };
        const auto preferred = XcodeProjectSupport::preferredScheme(
            names, container, QUrl::fromLocalFile(QStringLiteral("/p")), std::nullopt);
        // A scheme must be chosen exactly when the list has names, and it must be one of them.
        if (preferred.has_value() != !names.isEmpty() || (preferred && !names.contains(*preferred)))
            __builtin_trap();
    }

    if (const auto devices = XcodeProjectSupport::simulatorDevices(bytes)) {
        // Sorted already: sorting again changes nothing.
        QList<IOSSimulatorDevice> again = devices.value();
        XcodeProjectSupport::sortDevices(again);
        if (again != devices.value())
            __builtin_trap();
        for (const auto& device : devices.value())
            XcodeProjectSupport::isValidBundleIdentifier(device.id);
    }

    if (const auto products = XcodeProjectSupport::buildProducts(bytes)) {
        for (const auto& product : products.value()) {
            if (!product.appURL.toLocalFile().endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
                __builtin_trap();
            XcodeProjectSupport::productScore(product, QStringLiteral("App"));
            if (product.bundleIdentifier)
                XcodeProjectSupport::isValidBundleIdentifier(*product.bundleIdentifier);
        }
    }
    // The console's filter: no control sequence opener survives, and how the
    // stream is cut into reads changes nothing.
    const QString text = QString::fromUtf8(bytes);
    const QString whole = EscapeSequenceFilter::strip(text);
    for (const QChar c : whole)
        if (c.unicode() == 0x1B || c.unicode() == 0x9B || c.unicode() == 0x9D)
            __builtin_trap();
    // Empty text would make the modulo below divide by zero; non-empty text also means data[0]
    // exists.
    if (!text.isEmpty()) {
        // The cut is always below the text's size: a first byte of 65 and 10 UTF-16 units cut at
        // 5. It may be 0, or fall inside a control sequence, which the filter must then carry over
        // to the second call.
        const qsizetype cut = qsizetype(data[0]) % text.size();
        EscapeSequenceFilter stream;
        QString pieces = stream.filter(QStringView(text).first(cut));
        pieces += stream.filter(QStringView(text).sliced(cut));
        if (pieces != whole)
            __builtin_trap();
    }
    return 0;
}
