// The release command's guards, which run before anything is built: a
// certificate whose signatures would not hold, a missing time stamp, and
// the signing step's handling of a token's PIN. The release itself, its
// rebuild and its time stamps run in the update loop under Wine.
#include "update_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The status stays -1 for a program that did not start, did not end in time or crashed, so it
// matches neither the 0 nor the 1 that the tests ask for.
struct Result {
    int status = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, int ms = 60000)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    Result r;
    // waitForFinished also gives false when the program could not be started. The second wait lets
    // a killed program end, so that the text it wrote up to then is in the output.
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
        r.output = QString::fromUtf8(p.readAll()) + u"\n(did not end in time)"_s;
        return r;
    }
    // After a crash exitCode() means nothing, so -1 takes its place.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// A failed QVERIFY2 leaves only this helper: the test is marked as failed but its next line still
// runs. The file is closed on return, so a program started afterwards finds all its bytes.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), qPrintable(path));
}

// A missing file and an empty one both give no bytes; a caller that needs the file must also look
// for something in it.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The extensions of a certificate that the usage guards accept. The rows on key usage each drop or
// replace one line of this text.
const QString CODE_SIGNING = u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                             u"extendedKeyUsage=codeSigning\n"_s;

} // namespace

// Qt Test runs initTestCase first and then each test once per row of its _data twin. All rows
// share one set of certificates and its folder, so what one row leaves there is seen by the next.
class TestRelease : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refused_before_the_build_data();
    void refused_before_the_build();
    void pin_stays_off_the_command_line_data();
    void pin_stays_off_the_command_line();

private:
    QProcessEnvironment release_environment(const TestPki::Identity& signer) const;

    // Empty until initTestCase fills it; the tests use it without asking.
    std::optional<TestPki> pki;
    // A root that LORVU_SIGN_CA never names, so a certificate issued by it does not chain to the
    // roots that the script is given.
    TestPki::Identity stranger_root;
};

void TestRelease::initTestCase()
{
    pki.emplace();
    stranger_root = pki->make_root(u"Stranger Root"_s);
}

// Starts from the system's environment, so that the script still finds its tools by PATH, and sets
// over it what a release needs. The caller may change the result for its row.
QProcessEnvironment TestRelease::release_environment(const TestPki::Identity& signer) const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(u"LORVU_SIGN_CERT"_s, signer.cert);
    e.insert(u"LORVU_SIGN_KEY"_s, signer.key);
    e.insert(u"LORVU_SIGN_CA"_s, pki->root().cert);
    // A well-formed http address on this machine: rows about other faults are not refused for
    // their time stamp, and no outside server is named.
    e.insert(u"LORVU_SIGN_TIMESTAMP"_s, u"http://127.0.0.1:9/"_s);
    // Were a guard to let the release through, it would build here and not
    // in the clone's own folder.
    e.insert(u"LORVU_RELEASE_DIR"_s, pki->folder() + u"/site"_s);
    return e;
}

// Each row but the last breaks one thing and leaves the rest right, so that the expected reason
// can come from one guard alone.
void TestRelease::refused_before_the_build_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("extensions");
    QTest::addColumn<int>("from_days"); // valid from now + from_days ...
    QTest::addColumn<int>("to_days");   // ... to now + to_days
    // Three forms: an empty text keeps the address of release_environment, "-" removes the
    // variable, and anything else replaces it.
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<bool>("by_stranger");
    QTest::addColumn<QString>("reason");
    const QString lorvu = u"/CN=Lorvu Software"_s;
    // From 30 days ago to one day ago: a whole day lies between the end and now, so a clock off by
    // minutes changes nothing.
    QTest::newRow("expired") << lorvu << CODE_SIGNING << -30 << -1 << QString() << false << u"has expired"_s;
    QTest::newRow("not valid yet") << lorvu << CODE_SIGNING << 1 << 30 << QString() << false << u"is not valid yet"_s;
    // The expected reason stops in the middle of the usage's name, since the test looks for a part
    // of the output and not for the whole line.
    QTest::newRow("for servers only")
        << lorvu << u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"_s
        << -1 << 30 << QString() << false << u"is not for code signing (extended key usage: TLS Web Server"_s;
    QTest::newRow("no extended key usage")
        << lorvu << u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"_s << -1 << 30 << QString()
        << false << u"is not for code signing (extended key usage: none)"_s;
    QTest::newRow("no digital signature")
        << lorvu << u"basicConstraints=CA:FALSE\nkeyUsage=critical,nonRepudiation\nextendedKeyUsage=codeSigning\n"_s
        << -1 << 30 << QString() << false << u"may not make digital signatures (key usage: Non Repudiation"_s;
    QTest::newRow("no key usage") << lorvu << u"basicConstraints=CA:FALSE\nextendedKeyUsage=codeSigning\n"_s << -1 << 30
                                  << QString() << false << u"may not make digital signatures (key usage: none)"_s;
    // The two names are alike up to "Lorvu Soft", so comparing just their beginnings would not do.
    QTest::newRow("another publisher") << u"/CN=Lorvu Softworks"_s << CODE_SIGNING << -1 << 30 << QString() << false
                                       << u"is issued to \"Lorvu Softworks\""_s;
    QTest::newRow("not from the given roots")
        << lorvu << CODE_SIGNING << -1 << 30 << QString() << true << u"does not chain to the roots"_s;
    QTest::newRow("no time stamp named") << lorvu << CODE_SIGNING << -1 << 30 << u"-"_s << false
                                         << u"LORVU_SIGN_TIMESTAMP names no time-stamping server"_s;
    QTest::newRow("a time stamp address that is none") << lorvu << CODE_SIGNING << -1 << 30 << u"ftp://127.0.0.1/"_s
                                                       << false << u"neither an http(s) address nor \"none\""_s;
    // Said on purpose, it only warns, and the next guard still holds.
    QTest::newRow("no time stamp on purpose") << lorvu << CODE_SIGNING << -1 << 30 << u"none"_s << true
                                              << u"Warning: signing without a time stamp: the signatures lapse"_s;
}

// Each refusal exits 1 with its reason before anything is built; the
// Windows build would announce its cache first.
void TestRelease::refused_before_the_build()
{
    QFETCH(QString, subject);
    QFETCH(QString, extensions);
    QFETCH(int, from_days);
    QFETCH(int, to_days);
    QFETCH(QString, timestamp);
    QFETCH(bool, by_stranger);
    QFETCH(QString, reason);
    // Taken once, so that both ends of the validity are counted from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LeafOptions validity;
    validity.not_before = now.addDays(from_days);
    validity.not_after = now.addDays(to_days);
    const TestPki::Identity signer =
        pki->make_leaf(u"signer"_s, subject, extensions, by_stranger ? stranger_root : pki->root(), validity);
    QProcessEnvironment e = release_environment(signer);
    // Unset and empty are different cases here: "-" takes the variable away, while an empty column
    // leaves the default address standing.
    if (timestamp == u"-"_s)
        e.remove(u"LORVU_SIGN_TIMESTAMP"_s);
    else if (!timestamp.isEmpty())
        e.insert(u"LORVU_SIGN_TIMESTAMP"_s, timestamp);
    const Result r = run(QStringLiteral(LORVU_SOURCE_DIR "/scripts/release.sh"), {}, e);
    QVERIFY2(r.output.contains(reason), qPrintable(r.output));
    QVERIFY2(r.status == 1, qPrintable(r.output));
    QVERIFY2(!r.output.contains(u"Windows build cache"_s), qPrintable(r.output));
    // The folder belongs to the shared certificates: one row that let the release create it would
    // make the rows after it fail here too.
    QVERIFY(!QDir(pki->folder() + u"/site"_s).exists());
}

// The PIN comes as an attribute of the address's path (after ";"), of its query (after "?") or
// from a file. Token and object names must match those that the test gives the token.
void TestRelease::pin_stays_off_the_command_line_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("pin_file");
    QTest::newRow("PIN in the key's address")
        << u"pkcs11:token=lorvu;object=signing;type=private;pin-value=271828"_s << false;
    QTest::newRow("PIN in the address's query")
        << u"pkcs11:token=lorvu;object=signing;type=private?pin-value=271828"_s << false;
    QTest::newRow("PIN in a file") << u"pkcs11:token=lorvu;object=signing;type=private"_s << true;
}

// A token's PIN never stands on a command line, which every user of the
// machine can read; the file is signed all the same and checked.
void TestRelease::pin_stays_off_the_command_line()
{
    QFETCH(QString, key);
    QFETCH(bool, pin_file);
    const QString module = u"/usr/lib/softhsm/libsofthsm2.so"_s;
    const QString util = QStandardPaths::findExecutable(u"softhsm2-util"_s);
    if (util.isEmpty() || !QFile::exists(module))
        QSKIP("softhsm2 is not installed (scripts/setup-debian.sh installs it)");
    const QString checker = QStringLiteral(LORVU_CHECK_SIGNATURE);
    QVERIFY2(QFile::exists(checker), qPrintable(checker));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same number as in the rows' addresses; were they to differ, the token would refuse the
    // signing step.
    const QString pin = u"271828"_s;
    QDir().mkpath(dir.filePath(u"tokens"_s));
    // A configuration and token folder of the test's own, which keep it off the user's tokens and
    // go with the temporary folder.
    write(dir.filePath(u"softhsm2.conf"_s),
          u"directories.tokendir = %1\nobjectstore.backend = file\n"_s.arg(dir.filePath(u"tokens"_s)).toUtf8());
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(u"SOFTHSM2_CONF"_s, dir.filePath(u"softhsm2.conf"_s));
    TestPki::Identity signer = pki->code_signing_leaf(u"token"_s, u"/CN=Lorvu Software"_s);
    const QString pkcs8 = dir.filePath(u"key.p8"_s);
    // The key is rewritten as unencrypted PKCS #8, the form in which softhsm2-util imports it.
    QCOMPARE(
        run(u"openssl"_s, {u"pkcs8"_s, u"-topk8"_s, u"-nocrypt"_s, u"-in"_s, signer.key, u"-out"_s, pkcs8}, e).status,
        0);
    QCOMPARE(
        run(util,
            {u"--init-token"_s, u"--free"_s, u"--label"_s, u"lorvu"_s, u"--pin"_s, pin, u"--so-pin"_s, u"31415926"_s},
            e)
            .status,
        0);
    // The label becomes the "object=signing" of the address, and the token's label its
    // "token=lorvu".
    QCOMPARE(run(util,
                 {u"--import"_s, pkcs8, u"--token"_s, u"lorvu"_s, u"--label"_s, u"signing"_s, u"--id"_s, u"01"_s,
                  u"--pin"_s, pin},
                 e)
                 .status,
             0);

    // osslsigncode as every other user sees it: its arguments recorded
    // before the real one runs.
    const QString bin = dir.filePath(u"bin"_s);
    QDir().mkpath(bin);
    const QString recorded = dir.filePath(u"arguments"_s);
    // The real program is called by its full path: by name alone the script would find itself
    // again, as its folder comes first in PATH. Each call appends one line, so several calls are
    // all kept.
    write(bin + u"/osslsigncode"_s, u"#!/bin/sh\nprintf '%s\\n' \"$*\" >>'%1'\nexec '%2' \"$@\"\n"_s
                                        .arg(recorded, QStandardPaths::findExecutable(u"osslsigncode"_s))
                                        .toUtf8());
    // Without the right to execute it, the search through PATH would pass over the script to the
    // real program, and nothing would be recorded.
    QVERIFY(QFile::setPermissions(bin + u"/osslsigncode"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    e.insert(u"PATH"_s, bin + u':' + e.value(u"PATH"_s));
    e.insert(u"LORVU_SIGN_CERT"_s, signer.cert);
    e.insert(u"LORVU_SIGN_KEY"_s, key);
    e.insert(u"LORVU_SIGN_PKCS11_MODULE"_s, module);
    if (pin_file) {
        // The file ends with a line break, and the PIN in it must open the token all the same.
        write(dir.filePath(u"pin"_s), pin.toUtf8() + '\n');
        e.insert(u"LORVU_SIGN_PIN_FILE"_s, dir.filePath(u"pin"_s));
    }
    e.insert(u"LORVU_SIGN_TIMESTAMP"_s, u"none"_s);
    e.insert(u"LORVU_SIGN_CA"_s, pki->root().cert);
    e.insert(u"LORVU_SIGN_PUBLISHER"_s, u"Lorvu Software"_s);
    e.insert(u"LORVU_CHECK_SIGNATURE"_s, checker);
    const QString program = dir.filePath(u"program.exe"_s);
    write(program, minimal_pe());

    const Result r = run(QStringLiteral(LORVU_SOURCE_DIR "/scripts/windows-sign.sh"), {program}, e);
    QVERIFY2(r.status == 0, qPrintable(r.output));
    const QByteArray arguments = read(recorded);
    // First proof that the recording worked: with an empty record, the search for the PIN below
    // would pass without showing anything.
    QVERIFY2(arguments.contains("sign "), arguments.constData());
    QVERIFY2(!arguments.contains(pin.toUtf8()), arguments.constData());
    // The script's exit code is not taken as proof: a separate program checks the signed file
    // against the publisher's name and the root.
    const Result checked = run(checker, {program, u"Lorvu Software"_s, pki->root().cert}, e);
    QVERIFY2(checked.status == 0, qPrintable(checked.output));
}

QTEST_GUILESS_MAIN(TestRelease)
#include "tst_release.moc"
