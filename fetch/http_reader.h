#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The fetch helper's reader of an HTTP/1.1 answer, strict where Qt's own is
// not: a head has a bound, a chunk size is read whole or the answer is
// broken, and an answer that ends before its body does is never complete.
namespace fetch::http {

constexpr qsizetype MAX_HEAD = 64 * 1024; // the status line and every header line together
constexpr int MAX_FIELDS = 100;
constexpr qsizetype MAX_CHUNK_LINE = 4096; // a chunk's size and its extensions

struct Head {
    int status = 0;
    QByteArray reason;
    QList<std::pair<QByteArray, QByteArray>> fields; // names in lower case, values trimmed

    // Each value of the field `name` (lower case), split at commas.
    QList<QByteArray> values(QByteArrayView name) const;
    // The first value of the field `name` as it came; empty when there is none.
    QByteArray first(QByteArrayView name) const;
};

// Says how the answer is broken; the caller names the server.
class BrokenAnswer {
public:
    explicit BrokenAnswer(QString text)
        : m_text(std::move(text))
    {
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

class ResponseReader {
public:
    enum class Step {
        NeedMore, // nothing more can be read from what has come
        Head,     // the final head is in: head()
        Body,     // body(): the next bytes of the body
        Done,     // the whole answer has come
    };

    // What the connection brought next.
    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    // The connection has ended: a body that runs until then is complete,
    // any other that has not ended is broken.
    void close() { m_closed = true; }

    // Moves on as far as the bytes allow. Heads of interim answers (1xx)
    // are passed over. Throws BrokenAnswer.
    Step next();

    // After Step::Head: reads from the head where the body ends, instead of
    // the next call. Throws BrokenAnswer.
    void frame();

    const Head& head() const { return m_head; }
    QByteArrayView body() const { return m_body; }

private:
    enum class State { Head, BodyStart, Length, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    // The next line without its line end; nothing while it is incomplete.
    // A line longer than `most` is broken, with `too_long` as the reason,
    // and so is one that the end of the connection cut, with `ended`.
    std::optional<QByteArray> take_line(qsizetype most, const QString& too_long, const QString& ended);
    // True when the line ended the head.
    bool read_head_line(const QByteArray& line);
    Step give_body(qint64 most);

    QByteArray m_buffer;
    qsizetype m_start = 0; // of what is not read yet
    bool m_closed = false;
    State m_state = State::Head;
    Head m_head;
    qsizetype m_head_size = 0;
    qint64 m_left = 0; // of the body or the chunk
    QByteArrayView m_body;
};

} // namespace fetch::http
