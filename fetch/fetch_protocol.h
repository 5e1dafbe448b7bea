#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// What the fetch helper tells the program on its standard output: records of
// a tag byte, a payload length (4 bytes, little-endian) and the payload.
namespace fetch::protocol {

enum class Tag : char {
    Start = 'S',   // the answer has no error status; its body follows
    Data = 'D',    // bytes of the body, in order
    End = 'E',     // the whole body has come
    Failure = 'F', // the request failed; the payload is the text, UTF-8
};

struct Record {
    Tag tag;
    QByteArray payload;
};

QByteArray encode(Tag tag, QByteArrayView payload = {});

// Takes the output as it comes and gives the records it completes.
class Reader {
public:
    void append(const QByteArray& bytes) { m_pending.append(bytes); }
    // Nothing while the next record is incomplete. Throws FetchError on
    // bytes that are no record.
    std::optional<Record> next();

private:
    QByteArray m_pending;
    qsizetype m_start = 0;
};

// The helper's arguments: mode, address, time-out, longest body, memory
// ceiling, roots.
inline constexpr char FETCH[] = "fetch";
inline constexpr char STREAM[] = "stream";
inline constexpr char SYSTEM_ROOTS[] = "system-roots";
inline constexpr char GIVEN_ROOTS[] = "given-roots"; // as PEM on standard input

// The failure texts that the helper and the program share.
QString timeout_text(std::chrono::milliseconds timeout);
QString stalled_text(std::chrono::milliseconds timeout, qint64 bytes);
QString too_long_text(const QUrl& url, qsizetype max_size);
QString encoded_text(const QUrl& url, const QByteArray& encoding);
QString lengths_text(const QUrl& url, const QByteArray& lengths);
QString unreadable_text();
QString memory_text(const QUrl& url, qint64 ceiling);

// The helper's exit status when its memory ran out before it could say so.
inline constexpr int OUT_OF_MEMORY_STATUS = 4;

} // namespace fetch::protocol
