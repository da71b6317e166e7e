#include "chat/run/propertylist.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

namespace {

// Every value of a read list, as a caller looking for a key would visit it.
qsizetype walk(const QVariant& value)
{
    qsizetype count = 1;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            count += walk(it.value());
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            count += walk(item);
    } else {
        (void)value.toString();
    }
    return count;
}

} // namespace

// The Info.plist of an app the user's project built, in its XML or binary form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto list = PropertyList::read(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (list)
        walk(list.value());
    return 0;
}
