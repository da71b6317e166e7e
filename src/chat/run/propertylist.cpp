/*
 * Turns the bytes of a property list, in XML or binary form, into a tree of QVariant maps, lists
 * and scalars, or into a failure with a message. The leading bytes choose the parser. Both parsers
 * start from one top value, recurse into containers with a depth limit, and hand the first failure
 * up unchanged, so a partial tree is not returned. The binary parser first takes its sizes and
 * table position from the trailer, since no object reference can be resolved without them.
 */
#include "chat/run/propertylist.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// ---- XML ----

Result<QVariant> xmlValue(QXmlStreamReader& xml, int depth);

Result<QVariant> xmlFail(const QString& message) { return Result<QVariant>::failure(message); }

// Expects the reader on the value's start tag and, on success, leaves it on the matching end tag.
// The loops over siblings and the closing check in readXml() depend on that position.
Result<QVariant> xmlValue(QXmlStreamReader& xml, int depth)
{
    // Bounds the call stack: the top value has depth 0, so depth 256 is still read and 257 fails.
    if (depth > 256)
        return xmlFail(u"The property list is nested too deeply."_s);
    const QStringView name = xml.name();
    if (name == u"dict") {
        QVariantMap map;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"key")
                return xmlFail(u"A dictionary entry has no key."_s);
            const QString key = xml.readElementText();
            // Also reached when the dictionary closes straight after a key.
            if (!xml.readNextStartElement())
                return xmlFail(u"A dictionary key has no value."_s);
            auto value = xmlValue(xml, depth + 1);
            if (!value)
                return value;
            // A repeated key keeps its last value, and the map orders entries by key, so the order
            // in the document is lost.
            map.insert(key, value.value());
        }
        // The loop ends on the closing tag and on a parse error alike; this tells the two apart.
        if (xml.hasError())
            return xmlFail(xml.errorString());
        return QVariant(map);
    }
    if (name == u"array") {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto value = xmlValue(xml, depth + 1);
            if (!value)
                return value;
            list.append(value.value());
        }
        if (xml.hasError())
            return xmlFail(xml.errorString());
        return QVariant(list);
    }
    if (name == u"true" || name == u"false") {
        // Evaluated before the reader moves on, because name is a view and not a copy.
        const bool b = name == u"true";
        xml.skipCurrentElement();
        if (xml.hasError())
            return xmlFail(xml.errorString());
        return QVariant(b);
    }
    // Copied because readElementText() advances the reader before the tag is compared below.
    const QString tag = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError())
        return xmlFail(xml.errorString());
    if (tag == u"string")
        return QVariant(text);
    if (tag == u"integer") {
        bool ok = false;
        // Decimal, within the signed 64-bit range: 9223372036854775807 is read, one more fails.
        const qint64 v = text.trimmed().toLongLong(&ok);
        return ok ? QVariant(v) : xmlFail(u"An integer is not a number."_s);
    }
    if (tag == u"real") {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return ok ? QVariant(v) : xmlFail(u"A real is not a number."_s);
    }
    // Characters outside the base64 alphabet are skipped by the decoder, so wrapped and indented
    // data reads the same.
    if (tag == u"data")
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    if (tag == u"date")
        return QVariant(QDateTime::fromString(text.trimmed(), Qt::ISODate));
    return xmlFail(u"Unknown property list element \"%1\"."_s.arg(tag));
}

Result<QVariant> readXml(const QByteArray& data)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != u"plist")
        return xmlFail(xml.hasError() ? xml.errorString() : u"Not a property list."_s);
    if (!xml.readNextStartElement())
        return xmlFail(u"The property list is empty."_s);
    auto value = xmlValue(xml, 0);
    if (!value)
        return value;
    // A list cut short, or one with more after its value, is not taken for
    // whole: </plist> must follow and close the document.
    if (xml.readNextStartElement() || xml.hasError() || !xml.isEndElement() || xml.name() != u"plist")
        return xmlFail(xml.hasError() ? xml.errorString() : u"The property list does not end properly."_s);
    // Comments and white space may follow the closing tag; reading to the end makes the parser
    // report other content as an error.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return xmlFail(xml.errorString());
    return value;
}

// ---- binary ----

class Binary {
public:
    explicit Binary(const QByteArray& data)
        : m_data(data)
    {
    }

    Result<QVariant> read()
    {
        // 8 bytes of header plus 32 of trailer; the subtractions of 32 here and in readUInt() rely
        // on this minimum.
        if (m_data.size() < 40)
            return fail(u"The binary property list is truncated."_s);
        const char* t = m_data.constData() + m_data.size() - 32;
        m_offsetSize = quint8(t[6]);
        m_refSize = quint8(t[7]);
        const quint64 count = be(t + 8, 8);
        const quint64 top = be(t + 16, 8);
        const quint64 tableOffset = be(t + 24, 8);
        const quint64 trailerStart = quint64(m_data.size() - 32);
        // The size tests come first so that the division cannot be by zero, and dividing avoids
        // the overflow that multiplying count could cause. In a 100-byte file the trailer starts
        // at 68; with the table at 60 and two-byte offsets, at most 4 objects fit.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || count == 0 || top >= count
            || tableOffset < 8 || tableOffset >= trailerStart || count > (trailerStart - tableOffset) / m_offsetSize)
            return fail(u"The binary property list has a damaged trailer."_s);
        m_count = count;
        m_table = tableOffset;
        m_tableEnd = tableOffset;
        return object(top, 0);
    }

private:
    static Result<QVariant> fail(const QString& m) { return Result<QVariant>::failure(m); }

    // Big-endian: bytes 01 02 give 258. Callers check the range first.
    static quint64 be(const char* p, int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | quint8(p[i]);
        return v;
    }

    // Refuses a read that would reach into the trailer, and leaves out untouched then.
    bool readUInt(quint64 at, int n, quint64& out) const
    {
        if (n < 1 || n > 8 || at + quint64(n) > quint64(m_data.size()) - 32)
            return false;
        out = be(m_data.constData() + at, n);
        return true;
    }

    // Resolves an object number through the table: with m_table 60 and two-byte offsets, ref 3 is
    // read from bytes 66 and 67. The result must lie after the header and before the table.
    bool offsetOf(quint64 ref, quint64& out) const
    {
        if (ref >= m_count)
            return false;
        return readUInt(m_table + ref * m_offsetSize, m_offsetSize, out) && out >= 8 && out < m_table;
    }

    // The length of a container or string, with the 0xF marker for a
    // following integer object; `at` moves past it.
    bool length(quint8 low, quint64& at, quint64& out) const
    {
        if (low != 0xF) {
            out = low;
            return true;
        }
        quint64 marker = 0;
        if (!readUInt(at, 1, marker) || (marker & 0xF0) != 0x10)
            return false;
        // The marker's low bits are a power of two: 0x11 means two bytes follow, so 11 01 00 gives
        // length 256 and at moves by 3.
        const int n = 1 << (marker & 0x3);
        if (!readUInt(at + 1, n, out))
            return false;
        at += 1 + n;
        return true;
    }

    Result<QVariant> object(quint64 ref, int depth)
    {
        // m_active holds the containers open on the path down to here, so a child naming an
        // ancestor is caught, while one shared by two siblings is allowed.
        if (depth > 256 || m_active.contains(ref))
            return fail(u"The binary property list refers to itself."_s);
        // Containers may share their children, so a small file can stand for
        // an exponentially large tree: the values read are counted.
        if (++m_values > maximumValues)
            return fail(u"The binary property list holds too many values."_s);
        quint64 at = 0;
        if (!offsetOf(ref, at))
            return fail(u"The binary property list has a bad object reference."_s);
        quint64 markerByte = 0;
        // Cannot fail: offsetOf() has placed at before the table.
        readUInt(at, 1, markerByte);
        const quint8 marker = quint8(markerByte);
        const quint8 high = marker >> 4;
        const quint8 low = marker & 0xF;
        ++at;
        switch (high) {
        case 0x0:
            if (marker == 0x08)
                return QVariant(false);
            if (marker == 0x09)
                return QVariant(true);
            return QVariant();
        case 0x1: {
            const int n = 1 << low;
            quint64 v = 0;
            if (n > 8 || !readUInt(at, n, v))
                return fail(u"The binary property list has a bad integer."_s);
            // Shorter integers are unsigned, eight-byte ones signed: one byte FF is 255, eight of
            // them are -1.
            return QVariant(n == 8 ? qint64(v) : qint64(v));
        }
        case 0x2: {
            const int n = 1 << low;
            quint64 v = 0;
            if ((n != 4 && n != 8) || !readUInt(at, n, v))
                return fail(u"The binary property list has a bad real."_s);
            if (n == 4) {
                quint32 u = quint32(v);
                float f;
                std::memcpy(&f, &u, 4);
                return QVariant(double(f));
            }
            double d;
            std::memcpy(&d, &v, 8);
            return QVariant(d);
        }
        case 0x3: {
            quint64 v = 0;
            if (low != 3 || !readUInt(at, 8, v))
                return fail(u"The binary property list has a bad date."_s);
            double d;
            std::memcpy(&d, &v, 8);
            // Seconds since 2001-01-01 UTC; beyond a few hundred thousand
            // years (or not a number) the milliseconds would not fit.
            const double ms = d * 1000;
            if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15)
                return fail(u"The binary property list has a bad date."_s);
            return QVariant(QDateTime::fromSecsSinceEpoch(978307200, QTimeZone::utc()).addMSecs(qint64(ms)));
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            quint64 n = 0;
            if (!length(low, at, n))
                return fail(u"The binary property list has a bad length."_s);
            const quint64 bytes = high == 0x6 ? n * 2 : n;
            // n is tested first, so a length whose doubling wrapped around is refused before bytes
            // is used.
            if (n > quint64(m_data.size()) || at + bytes > m_table)
                return fail(u"The binary property list is truncated."_s);
            const char* p = m_data.constData() + at;
            if (high == 0x4)
                return QVariant(QByteArray(p, qsizetype(n)));
            if (high == 0x5)
                return QVariant(QString::fromLatin1(p, qsizetype(n)));
            QString s(qsizetype(n), Qt::Uninitialized);
            for (quint64 i = 0; i < n; ++i)
                s[qsizetype(i)] = QChar(char16_t(be(p + 2 * i, 2)));
            return QVariant(s);
        }
        case 0xA:
        case 0xD: {
            quint64 n = 0;
            if (!length(low, at, n))
                return fail(u"The binary property list has a bad length."_s);
            // A dictionary stores all its key references, then all its value references.
            const quint64 refs = high == 0xD ? 2 * n : n;
            if (n > m_count * 2 || at + refs * m_refSize > m_table)
                return fail(u"The binary property list is truncated."_s);
            m_active.insert(ref);
            QVariantList values;
            for (quint64 i = 0; i < refs; ++i) {
                quint64 child = 0;
                readUInt(at + i * m_refSize, m_refSize, child);
                auto v = object(child, depth + 1);
                if (!v) {
                    m_active.remove(ref);
                    return v;
                }
                values.append(v.value());
            }
            m_active.remove(ref);
            if (high == 0xA)
                return QVariant(values);
            QVariantMap map;
            // With n = 2 the list is key, key, value, value, so key 0 pairs with entry 2.
            for (quint64 i = 0; i < n; ++i) {
                if (values[qsizetype(i)].typeId() != QMetaType::QString)
                    return fail(u"A dictionary key is not text."_s);
                map.insert(values[qsizetype(i)].toString(), values[qsizetype(n + i)]);
            }
            return QVariant(map);
        }
        default:
            return fail(u"The binary property list holds an unknown object type."_s);
        }
    }

    // A reference: the bytes must outlive the parser.
    const QByteArray& m_data;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    // Start of the offset table, and so also the end of the object area.
    quint64 m_table = 0;
    quint64 m_tableEnd = 0;
    QSet<quint64> m_active;
    // Counts visits, not distinct objects: twenty nested arrays each naming the next twice would
    // reach over a million.
    quint64 m_values = 0;
    static constexpr quint64 maximumValues = 1 << 18;
};

} // namespace

Result<QVariant> PropertyList::read(const QByteArray& data)
{
    // Other input, empty data included, goes to the XML reader, which reports the failure.
    if (data.startsWith("bplist00"))
        return Binary(data).read();
    return readXml(data);
}
