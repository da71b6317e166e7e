#include "chat/run/xcodeproject.h"

#include "fuzzsupport.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

// The build tools' JSON replies (scheme list, simulator list, build
// settings), warning lines around them included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto schemes = XcodeProjectSupport::schemes(bytes)) {
        const QStringList names = schemes.value();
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
    return 0;
}
