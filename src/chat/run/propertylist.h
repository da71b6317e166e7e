#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QVariant>

// Reads a property list in its XML or binary ("bplist00") form into
// QVariantMap / QVariantList / QString / qint64 / double / bool / QByteArray /
// QDateTime values.
namespace PropertyList {
Result<QVariant> read(const QByteArray& data);
}
