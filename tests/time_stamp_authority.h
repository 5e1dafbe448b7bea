#pragma once

#include "update_fixtures.h"

#include <QHash>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

// An RFC 3161 time-stamping server on 127.0.0.1, over plain HTTP as such
// servers are: each query is answered by `openssl ts -reply`, signed by
// `authority`. Runs in the thread that made it, while its event loop runs.
class TimeStampAuthority : public QTcpServer {
    Q_OBJECT
public:
    explicit TimeStampAuthority(const TestPki::Identity& authority);

    QUrl address() const;
    int answered = 0;
    QStringList failures; // what went wrong with a query, for the test to report

private:
    void read(QTcpSocket* socket);
    QByteArray reply(const QByteArray& query);

    TestPki::Identity m_authority;
    QTemporaryDir m_dir;
    QHash<QTcpSocket*, QByteArray> m_received;
    int m_count = 0;
};
