// A save reaches the disk in the order that survives a power cut: the new
// file's data first, then the rename over the old file, then the folder that
// records the rename. Read from the system calls of a real save (strace).
// Linux only: Wine writes its call trace (WINEDEBUG=+relay) to its own Unix
// error output, which no process under Wine can read.
#include "support/test_folder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestDurability : public QObject {
    Q_OBJECT
private slots:
    void save_syncs_before_and_after_the_rename();
};

namespace {

struct Traced {
    bool ran = false;
    QString output;
    QStringList lines;
};

// The child changes one item, as a booking does: read, change, write.
Traced traced_save(const QString& appdata)
{
    Traced t;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(u"APPDATA"_s, appdata);
    // The leak checker stops at once in a traced process.
    e.insert(u"ASAN_OPTIONS"_s, e.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    const QStringList child{QStringLiteral(STORE_SAVE_CHILD), u"change"_s, u"2030-01-02"_s, u"Kaffee"_s};
    const QString log = appdata + u"/strace.log"_s;
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"strace"_s, QStringList{u"-f"_s, u"-qq"_s, u"-e"_s,
                                     u"trace=openat,open,fsync,fdatasync,rename,renameat,renameat2"_s, u"-o"_s, log} +
                             child);
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        t.ran = true;
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            t.lines = QString::fromUtf8(f.readAll()).split(u'\n');
    }
    t.output = QString::fromUtf8(p.readAll());
    return t;
}

} // namespace

void TestDurability::save_syncs_before_and_after_the_rename()
{
    TestFolder folder;
    folder.write_db("{\"Kaffee\": {\"ist\": 1, \"soll\": 2}}");
    const QString db = QFileInfo(folder.db_file()).canonicalFilePath();
    if (QStandardPaths::findExecutable(u"strace"_s).isEmpty())
        QSKIP("strace is not installed (scripts/setup-debian.sh installs it)");
    const Traced t = traced_save(folder.appdata());
    QVERIFY2(t.ran, qPrintable(t.output + t.lines.join(u'\n').right(2000)));
    QVERIFY(folder.read_db().contains("\"ist\": 2"));

    // The rename onto the data file, and where its source was opened and synced.
    const QRegularExpression rename(u"rename(?:at2?)?\\((?:AT_FDCWD, )?\"([^\"]+)\", (?:AT_FDCWD, )?\"([^\"]+)\""_s);
    const QRegularExpression opened(u"open(?:at)?\\((?:AT_FDCWD, )?\"([^\"]+)\", ([^)]*)\\)\\s+=\\s+(\\d+)"_s);
    const QRegularExpression synced(u"f(?:data)?sync\\((\\d+)\\)\\s+=\\s+0"_s);
    qsizetype renamed = -1;
    QString source;
    for (qsizetype i = 0; i < t.lines.size() && renamed < 0; ++i) {
        const QRegularExpressionMatch m = rename.match(t.lines[i]);
        if (m.hasMatch() && m.captured(2) == db && t.lines[i].contains(QRegularExpression(u"\\)\\s+=\\s+0$"_s))) {
            renamed = i;
            source = m.captured(1);
        }
    }
    QVERIFY2(renamed >= 0, qPrintable(u"no rename onto "_s + db + u":\n"_s + t.lines.join(u'\n')));
    QString source_fd;
    qsizetype source_synced = -1;
    for (qsizetype i = 0; i < renamed; ++i) {
        // A number that another file takes is that file's from then on.
        const QRegularExpressionMatch o = opened.match(t.lines[i]);
        if (o.hasMatch() && o.captured(1) == source) {
            source_fd = o.captured(3);
            source_synced = -1;
        } else if (o.hasMatch() && o.captured(3) == source_fd) {
            source_fd.clear();
        }
        const QRegularExpressionMatch s = synced.match(t.lines[i]);
        if (s.hasMatch() && !source_fd.isEmpty() && s.captured(1) == source_fd)
            source_synced = i;
    }
    QVERIFY2(source_synced >= 0 || !source_fd.isEmpty(),
             qPrintable(u"the new file "_s + source + u" was not opened before the rename"_s));
    QVERIFY2(source_synced >= 0, qPrintable(u"the new file's data was not synced before the rename:\n"_s +
                                            t.lines.mid(0, renamed + 1).join(u'\n')));
    const QString folder_path = QFileInfo(db).absolutePath();
    QString folder_fd;
    bool folder_synced = false;
    for (qsizetype i = renamed + 1; i < t.lines.size() && !folder_synced; ++i) {
        const QRegularExpressionMatch o = opened.match(t.lines[i]);
        if (o.hasMatch() && o.captured(1) == folder_path)
            folder_fd = o.captured(3);
        const QRegularExpressionMatch s = synced.match(t.lines[i]);
        folder_synced = s.hasMatch() && !folder_fd.isEmpty() && s.captured(1) == folder_fd;
    }
    QVERIFY2(folder_synced,
             qPrintable(u"the folder was not synced after the rename:\n"_s + t.lines.mid(renamed).join(u'\n')));
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
