#include "fetch/fetch_protocol.h"

#include "fetch/https_client.h"

#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace fetch::protocol {
namespace {

constexpr qsizetype HEADER = 5;
// More than any body or text the helper sends in one record.
constexpr quint32 MAX_PAYLOAD = 1 << 20;

bool is_tag(char c)
{
    return c == char(Tag::Start) || c == char(Tag::Data) || c == char(Tag::End) || c == char(Tag::Failure);
}

QString duration_text(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    return ms % 1000 == 0 ? u"%1 s"_s.arg(ms / 1000) : u"%1 ms"_s.arg(ms);
}

} // namespace

QByteArray encode(Tag tag, QByteArrayView payload)
{
    QByteArray record(HEADER, Qt::Uninitialized);
    record[0] = char(tag);
    qToLittleEndian(quint32(payload.size()), record.data() + 1);
    record.append(payload);
    return record;
}

std::optional<Record> Reader::next()
{
    if (m_pending.size() - m_start < HEADER)
        return std::nullopt;
    const char tag = m_pending[m_start];
    const quint32 length = qFromLittleEndian<quint32>(m_pending.constData() + m_start + 1);
    if (!is_tag(tag) || length > MAX_PAYLOAD)
        throw FetchError(unreadable_text());
    if (m_pending.size() - m_start - HEADER < qsizetype(length))
        return std::nullopt;
    Record record{Tag(tag), m_pending.mid(m_start + HEADER, length)};
    m_start += HEADER + length;
    // Drops what has been read once it is most of the buffer.
    if (m_start > m_pending.size() / 2) {
        m_pending.remove(0, m_start);
        m_start = 0;
    }
    return record;
}

QString timeout_text(std::chrono::milliseconds timeout)
{
    return u"Zeitüberschreitung nach %1"_s.arg(duration_text(timeout));
}

QString stalled_text(std::chrono::milliseconds timeout, qint64 bytes)
{
    return u"Zeitüberschreitung: weniger als %1 Bytes in %2"_s.arg(bytes).arg(duration_text(timeout));
}

QString too_long_text(const QUrl& url, qsizetype max_size)
{
    return u"die Antwort von %1 ist länger als %2 Bytes"_s.arg(url.toDisplayString()).arg(max_size);
}

QString encoded_text(const QUrl& url, const QByteArray& encoding)
{
    return u"%1 sandte die Antwort gepackt (%2), obwohl sie ungepackt verlangt war"_s.arg(
        url.toDisplayString(), QString::fromLatin1(encoding));
}

QString lengths_text(const QUrl& url, const QByteArray& lengths)
{
    return u"%1 nannte verschiedene Längen der Antwort (%2)"_s.arg(url.toDisplayString(), QString::fromLatin1(lengths));
}

QString unreadable_text()
{
    return u"Der Abrufprozess lieferte unlesbare Daten."_s;
}

QString memory_text(const QUrl& url, qint64 ceiling)
{
    return u"%1 schickte mehr, als der Abruf aufnehmen darf (%2 MiB Speicher)"_s.arg(url.toDisplayString())
        .arg(ceiling >> 20);
}

} // namespace fetch::protocol
