/*
 * Reads an HTTP/1.x answer step by step from bytes appended in pieces of any size, without
 * touching the connection itself. Each call of next runs a state machine: the head line by line,
 * then the body by the framing that frame picks from the head, until Done. Lines are cut by
 * take_line and body bytes by give_body, both moving m_start through the shared m_buffer. The
 * caller appends more after NeedMore and calls close once the connection has ended, which decides
 * whether missing bytes are awaited or make the answer broken.
 */
#include "fetch/http_reader.h"

#include <QtGlobal>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace fetch::http {
namespace {

// The characters allowed in a header name. Blanks are not among them, so a name with a blank
// before its colon is refused.
bool is_token_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Shown inside a reason: printable ASCII, the rest as '?', cut short.
QString shown(QByteArrayView bytes)
{
    QString text;
    for (const char c : bytes.first(std::min<qsizetype>(bytes.size(), 40)))
        text += c >= 0x20 && c < 0x7f ? QLatin1Char(c) : QLatin1Char('?');
    return bytes.size() > 40 ? text + u'…' : text;
}

// A length of digits only, short enough for any file.
std::optional<qint64> read_length(QByteArrayView text)
{
    // Eighteen digits stay below the limit of qint64, so the conversion cannot overflow. Checking
    // the digits first also refuses signs and blanks.
    if (text.isEmpty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text.toLongLong();
}

} // namespace

// Repeated fields and comma lists come out alike: two fields "5" and one field "5, 5" both give
// two entries. A field with an empty value gives one empty entry, so it does not pass for an
// absent field.
QList<QByteArray> Head::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const auto& [field, value] : fields) {
        if (field == name) {
            for (const QByteArray& part : value.split(','))
                found.append(part.trimmed());
        }
    }
    return found;
}

QByteArray Head::first(QByteArrayView name) const
{
    for (const auto& [field, value] : fields) {
        if (field == name)
            return value;
    }
    return {};
}

// The bound is checked even while no line end has come, so a peer that never sends one cannot make
// the buffer grow without limit. With `most` 0, CR LF passes, while "x" and LF is too long.
std::optional<QByteArray> ResponseReader::take_line(qsizetype most, const QString& too_long, const QString& ended)
{
    const qsizetype end = m_buffer.indexOf('\n', m_start);
    const qsizetype length = (end < 0 ? m_buffer.size() : end) - m_start;
    // The line end may be CR LF: one byte more before it.
    if (length > most + 1 || (end >= 0 && length == most + 1 && m_buffer[end - 1] != '\r'))
        throw BrokenAnswer(too_long);
    if (end < 0 && m_closed)
        throw BrokenAnswer(ended);
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_buffer.mid(m_start, length);
    // The line counts as read from here on. LF alone ends a line too, and only one CR directly
    // before it is dropped; a CR elsewhere is refused, since another reader could take it for a
    // line end.
    m_start = end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\r') || line.contains('\0'))
        throw BrokenAnswer(u"eine Zeile enthält Steuerzeichen"_s);
    return line;
}

bool ResponseReader::read_head_line(const QByteArray& line)
{
    // The 2 stands for the line end, even where that was LF alone.
    m_head_size += line.size() + 2;
    // Status 0 means that the status line is still to come. The first digit must not be 0, so a
    // status that has been read is at least 100 and cannot be mistaken for that mark.
    if (m_head.status == 0) {
        // HTTP/1.x, a blank, three digits, and a reason after a blank.
        const bool readable =
            line.size() >= 12 && line.startsWith("HTTP/1.") && (line[7] == '0' || line[7] == '1') && line[8] == ' ' &&
            std::all_of(line.begin() + 9, line.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) &&
            line[9] != '0' && (line.size() == 12 || line[12] == ' ');
        if (!readable)
            throw BrokenAnswer(u"die Statuszeile ist unlesbar: „%1“"_s.arg(shown(line)));
        // In "HTTP/1.1 200 OK" the status is at 9 to 11 and the reason starts at 13; without a
        // reason, mid gives an empty array.
        m_head.status = line.mid(9, 3).toInt();
        m_head.reason = line.mid(13);
        return false;
    }
    if (line.isEmpty())
        return true;
    // A line folded onto the one before was once allowed and is now a way
    // to make two readers see two heads.
    const qsizetype colon = line.indexOf(':');
    // The empty line has returned above, so line[0] exists. A colon position of 0 or less covers
    // both an empty name and a line without a colon.
    if (is_blank(line[0]) || colon <= 0 ||
        !std::all_of(line.begin(), line.begin() + colon, [](char c) { return is_token_char(c); }))
        throw BrokenAnswer(u"eine Kopfzeile ist unlesbar: „%1“"_s.arg(shown(line)));
    if (m_head.fields.size() == MAX_FIELDS)
        throw BrokenAnswer(u"der Kopf hat mehr als %1 Zeilen"_s.arg(MAX_FIELDS));
    // Only the first colon separates: "X: a:b" becomes the name "x" with the value "a:b".
    m_head.fields.append({line.first(colon).toLower(), line.mid(colon + 1).trimmed()});
    return false;
}

// Works only in BodyStart, so a caller may call it after Step::Head and the next call of next
// simply goes on from the chosen state. The order of the checks is the order of precedence:
// status, transfer coding, length, end of connection.
void ResponseReader::frame()
{
    if (m_state != State::BodyStart)
        return;
    const int status = m_head.status;
    // These answers have no body, whatever length or coding their head names.
    if (status == 204 || status == 304) {
        m_state = State::Done;
        return;
    }
    const QList<QByteArray> codings = m_head.values("transfer-encoding");
    if (!codings.isEmpty()) {
        // Chunked, and nothing else: it then counts instead of any length.
        if (codings.size() != 1 || codings.first().toLower() != "chunked")
            throw BrokenAnswer(
                u"die Übertragungskodierung „%1“ ist unbekannt"_s.arg(shown(m_head.first("transfer-encoding"))));
        m_state = State::ChunkSize;
        return;
    }
    const QList<QByteArray> lengths = m_head.values("content-length");
    if (lengths.isEmpty()) {
        m_state = State::UntilClose;
        return;
    }
    // A repeated length is accepted if each entry is the same text: "5, 5" is 5, while "5, 6" and
    // "5, 05" are refused.
    const std::optional<qint64> length = read_length(lengths.first());
    if (!length ||
        std::any_of(lengths.begin(), lengths.end(), [&](const QByteArray& l) { return l != lengths.first(); }))
        throw BrokenAnswer(u"die Länge der Antwort ist unlesbar: „%1“"_s.arg(shown(m_head.first("content-length"))));
    m_left = *length;
    m_state = m_left > 0 ? State::Length : State::Done;
}

// Gives a view into m_buffer, not a copy. It holds only until the next append or next, either of
// which may move the bytes.
ResponseReader::Step ResponseReader::give_body(qint64 most)
{
    const qint64 n = std::min<qint64>(most, m_buffer.size() - m_start);
    if (n <= 0)
        return Step::NeedMore;
    m_body = QByteArrayView(m_buffer).sliced(m_start, n);
    m_start += n;
    m_left -= n;
    return Step::Body;
}

ResponseReader::Step ResponseReader::next()
{
    // What was given before is read by now.
    m_body = {};
    // Dropping read bytes waits until they are at least half the buffer, which keeps the moving
    // cheap. It happens here because removing them in give_body would shift the bytes under the
    // view just given.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    // A break leaves only the switch, so the new state is handled in the same call; a caller sees
    // a return only for a step.
    for (;;) {
        switch (m_state) {
        case State::Head: {
            const std::optional<QByteArray> line = take_line(
                MAX_HEAD - m_head_size, u"der Kopf der Antwort ist länger als %1 KiB"_s.arg(MAX_HEAD / 1024),
                m_head.status == 0 && m_buffer.isEmpty() ? u"die Verbindung endete ohne Antwort"_s
                                                         : u"die Verbindung endete vor dem Ende des Kopfes"_s);
            if (!line)
                return Step::NeedMore;
            if (!read_head_line(*line))
                break;
            // Must come before the test for interim answers, which would otherwise pass over 101
            // and read the other protocol as a head.
            if (m_head.status == 101)
                throw BrokenAnswer(u"der Server wechselte das Protokoll"_s);
            if (m_head.status < 200) { // an interim answer: the final one follows
                m_head = {};
                m_head_size = 0;
                break;
            }
            // Stops before framing, so the caller sees the head even if frame then finds its
            // lengths or codings broken.
            m_state = State::BodyStart;
            return Step::Head;
        }
        case State::BodyStart:
            frame();
            break;
        case State::Length:
            if (m_left == 0) {
                m_state = State::Done;
                break;
            }
            // Bytes that have come are given before a closed connection counts as an error. With
            // length 10 and only 4 bytes, the first call gives 4 and the next throws with 6
            // missing.
            if (const Step step = give_body(m_left); step != Step::NeedMore || !m_closed)
                return step;
            throw BrokenAnswer(u"die Verbindung endete %1 Bytes vor dem Ende der Antwort"_s.arg(m_left));
        case State::UntilClose:
            if (const Step step = give_body(m_buffer.size()); step != Step::NeedMore || !m_closed)
                return step;
            m_state = State::Done;
            break;
        case State::ChunkSize: {
            const std::optional<QByteArray> line = take_line(
                MAX_CHUNK_LINE, u"die Zeile mit der Größe eines Stücks ist länger als %1 Bytes"_s.arg(MAX_CHUNK_LINE),
                u"die Verbindung endete vor dem letzten Stück der Antwort"_s);
            if (!line)
                return Step::NeedMore;
            // Hex digits, then nothing or, after blanks, the extensions.
            const qsizetype digits = std::find_if_not(line->begin(), line->end(), is_hex_digit) - line->begin();
            // "1a" and "1a ;x" both read as 26. "1a " is refused, because blanks must lead to a
            // semicolon.
            qsizetype after = digits;
            while (after < line->size() && is_blank(line->at(after)))
                ++after;
            if (digits == 0 || (after < line->size() && line->at(after) != ';') ||
                (after == line->size() && after != digits))
                throw BrokenAnswer(u"die Größe eines Stücks ist unlesbar: „%1“"_s.arg(shown(*line)));
            // Fifteen digits are far more than any answer; more cannot be read
            // without losing the high ones.
            if (digits > 15)
                throw BrokenAnswer(u"die Größe eines Stücks ist zu groß: „%1“"_s.arg(shown(*line)));
            // Fifteen hex digits are 60 bits, which fit qint64.
            m_left = line->first(digits).toLongLong(nullptr, 16);
            // A chunk of size 0 is the last one and has no data; trailer lines follow, counted
            // from 0 against the head's bound.
            m_state = m_left > 0 ? State::ChunkData : State::Trailer;
            m_head_size = 0;
            break;
        }
        case State::ChunkData:
            if (m_left == 0) {
                m_state = State::ChunkEnd;
                break;
            }
            if (const Step step = give_body(m_left); step != Step::NeedMore || !m_closed)
                return step;
            throw BrokenAnswer(u"die Verbindung endete %1 Bytes vor dem Ende eines Stücks"_s.arg(m_left));
        case State::ChunkEnd: {
            const QString longer = u"ein Stück ist länger, als seine Größe sagt"_s;
            const std::optional<QByteArray> line =
                take_line(0, longer, u"die Verbindung endete vor dem letzten Stück der Antwort"_s);
            if (!line)
                return Step::NeedMore;
            if (!line->isEmpty())
                throw BrokenAnswer(longer);
            m_state = State::ChunkSize;
            break;
        }
        // Trailer lines are counted and thrown away, without a check of their form, until an empty
        // line ends the answer.
        case State::Trailer: {
            const std::optional<QByteArray> line =
                take_line(MAX_HEAD - m_head_size,
                          u"die Zeilen nach dem letzten Stück sind länger als %1 KiB"_s.arg(MAX_HEAD / 1024),
                          u"die Verbindung endete vor dem Ende der Antwort"_s);
            if (!line)
                return Step::NeedMore;
            m_head_size += line->size() + 2;
            if (line->isEmpty())
                m_state = State::Done;
            break;
        }
        case State::Done:
            // Further calls give Done again; bytes after the answer stay unread.
            return Step::Done;
        }
    }
}

} // namespace fetch::http
