#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace bench {

// Whether valgrind can be run; instruction counts are steady where wall
// time on a shared machine is not.
bool callgrind_available();

// The instructions that program executes under callgrind, all threads
// together; only those inside `function` (and what it calls) when one is
// named. Nothing when valgrind or the program fails.
std::optional<qint64> instructions(const QString& program, const QStringList& arguments, const QString& function = {},
                                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

double median(QList<double> values);

} // namespace bench
