/*
 * Tests the integer query dialog, both as an object on the stack and through the calls that run it
 * modally. The direct tests show a query, drive its entry with synthetic keys and clicks, and read
 * result(), value() and the refusal label. The modal tests first queue a lambda with when_open()
 * and then call ask() or dialogs::integer(); the order matters, because the call returns only once
 * the lambda has closed the dialog. Widgets are found by the object names prompt, entry and
 * refusal, so renaming one breaks the tests.
 */
#include "ui/dialogs.h"
#include "ui/integer_query.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

QPushButton* button(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
    // A dialog without a button box yields null, and so does a box that lacks the asked standard
    // button.
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// Types like a user; text outside Latin-1 (which QTest cannot type) is
// pasted instead.
void type_into(QLineEdit* entry, const QString& text)
{
    entry->clear();
    // For an empty text all_of() is true and keyClicks() types nothing, so the entry stays
    // cleared, as the "empty" row needs.
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    if (latin1)
        QTest::keyClicks(entry, text);
    else
        entry->insert(text);
}

// Runs `act` on the query once its own event loop is running.
void when_open(std::function<void(ui::IntegerQuery*)> act)
{
    // The timer fires in the next running event loop, here the nested one of the modal call that
    // follows. `act` is moved into the lambda because the parameter is gone by then; what `act`
    // captures by reference must live until the modal call returns.
    QTimer::singleShot(0, [act = std::move(act)] {
        // The cast gives null both when nothing is modal and when the modal widget is of another
        // class; QVERIFY2 then leaves the lambda before `act` could use the pointer.
        auto* query = qobject_cast<ui::IntegerQuery*>(QApplication::activeModalWidget());
        QVERIFY2(query, "no integer query open");
        act(query);
    });
}

} // namespace

class TestIntegerQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void presentation();
    void refusals_data();
    void refusals();
    void accepted_data();
    void accepted();
    void correction_after_refusal();
    void ask_through_the_dialog_seam();
    void cancel_data();
    void cancel();

private:
    // Parent of the queries in all tests. QTEST_MAIN creates the application before this object,
    // which a QWidget member needs.
    QWidget m_owner;
};

void TestIntegerQuery::initTestCase()
{
    ui::apply_theme(*qApp);
    m_owner.resize(300, 300);
    m_owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_owner));
}

void TestIntegerQuery::presentation()
{
    // 3 is the offered number and 0 the lower bound.
    ui::IntegerQuery query(&m_owner, u"Auffüllen"_s, u"Menge für 'Milch' hinzufügen:"_s, 3, 0);
    query.show();
    QVERIFY(QTest::qWaitForWindowExposed(&query));

    QCOMPARE(query.windowTitle(), u"Auffüllen"_s);
    QCOMPARE(query.parentWidget(), &m_owner);
    // Window modality blocks the parent's windows, not the whole application.
    QCOMPARE(query.windowModality(), Qt::WindowModal);
    QCOMPARE(query.findChild<QLabel*>(u"prompt"_s)->text(), u"Menge für 'Milch' hinzufügen:"_s);
    auto* entry = query.findChild<QLineEdit*>(u"entry"_s);
    QCOMPARE(entry->text(), u"3"_s);
    QCOMPARE(entry->selectedText(), u"3"_s); // typing replaces the offer
    // Focus follows the window's activation, which may arrive later than its exposure, hence the
    // retrying compare.
    QTRY_COMPARE(QApplication::focusWidget(), entry);
    QCOMPARE(button(&query, QDialogButtonBox::Ok)->text(), u"OK"_s);
    QCOMPARE(button(&query, QDialogButtonBox::Cancel)->text(), u"Abbrechen"_s);
    QVERIFY(button(&query, QDialogButtonBox::Ok)->isDefault());
    // The label exists from the start and is merely hidden until a text is refused.
    QVERIFY(!query.findChild<QLabel*>(u"refusal"_s)->isVisible());
}

// A row gives the typed text, the query's lower bound and the expected message. Three cases are
// told apart: no whole number, below the bound, and too large for 64 bits.
void TestIntegerQuery::refusals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("lower");
    QTest::addColumn<QString>("refusal");
    const QString no_number = u"Bitte eine ganze Zahl eingeben."_s;
    QTest::newRow("empty") << QString() << qint64(1) << no_number;
    QTest::newRow("blanks") << u"   "_s << qint64(1) << no_number;
    QTest::newRow("word") << u"drei"_s << qint64(1) << no_number;
    QTest::newRow("fraction") << u"5.0"_s << qint64(1) << no_number;
    QTest::newRow("decimal comma") << u"1,5"_s << qint64(0) << no_number;
    QTest::newRow("exponent") << u"1e3"_s << qint64(1) << no_number;
    // Reading only up to the x would give 0, which the bound 0 admits, so the row passes only if
    // the form itself is refused.
    QTest::newRow("hex") << u"0x10"_s << qint64(0) << no_number;
    QTest::newRow("double underscore") << u"1__000"_s << qint64(1) << no_number;
    // -5 would lie above the bound -10; the refusal can come only from the blank after the sign.
    QTest::newRow("sign apart") << u"- 5"_s << qint64(-10) << no_number;
    QTest::newRow("below one") << u"0"_s << qint64(1) << u"Die Zahl muss mindestens 1 sein."_s;
    QTest::newRow("negative, bound 0") << u"-1"_s << qint64(0) << u"Die Zahl muss mindestens 0 sein."_s;
    QTest::newRow("negative bound") << u"-6"_s << qint64(-5) << u"Die Zahl muss mindestens -5 sein."_s;
    // One more than the largest qint64; accepted_data() has the maximum itself as valid.
    QTest::newRow("above 64 bits") << u"9223372036854775808"_s << qint64(0) << u"Die Zahl ist zu groß."_s;
    // Full-width nines count as digits, so the message is about the size and not the form.
    QTest::newRow("full-width, above 64 bits")
        << u"\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19\uff19"_s
        << qint64(0) << u"Die Zahl ist zu groß."_s;
    // A number too small even for qint64 is reported against the bound, with no message of its
    // own.
    QTest::newRow("below 64 bits") << u"-99999999999999999999"_s << qint64(1) << u"Die Zahl muss mindestens 1 sein."_s;
}

// A refused text leaves the dialog open with its message; OK by click and
// by Return alike.
void TestIntegerQuery::refusals()
{
    QFETCH(QString, typed);
    QFETCH(qint64, lower);
    QFETCH(QString, refusal);

    // Each way of confirming gets a fresh dialog; in a reused one the first message and selection
    // would still stand and hide a second way that does nothing.
    for (const bool by_return : {false, true}) {
        ui::IntegerQuery query(&m_owner, u"Verbrauch"_s, u"Menge:"_s, 1, lower);
        query.show();
        QVERIFY(QTest::qWaitForWindowExposed(&query));
        auto* entry = query.findChild<QLineEdit*>(u"entry"_s);
        type_into(entry, typed);
        if (by_return)
            QTest::keyClick(entry, Qt::Key_Return);
        else
            QTest::mouseClick(button(&query, QDialogButtonBox::Ok), Qt::LeftButton);

        QVERIFY(query.isVisible());
        // A dialog that has not finished has this result as well, so the check for visibility
        // above is the one that shows OK did not close it.
        QCOMPARE(query.result(), int(QDialog::Rejected));
        // This tests for an absent value, not for zero.
        QVERIFY(!query.value());
        auto* message = query.findChild<QLabel*>(u"refusal"_s);
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), refusal);
        QCOMPARE(entry->text(), typed); // kept for correcting, and selected, so typing replaces it
        QCOMPARE(entry->selectedText(), typed);
        QCOMPARE(QApplication::focusWidget(), entry);
    }
}

void TestIntegerQuery::accepted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("lower");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << u"4"_s << qint64(1) << qint64(4);
    // The bound itself is allowed.
    QTest::newRow("at the bound") << u"1"_s << qint64(1) << qint64(1);
    QTest::newRow("zero, bound 0") << u"0"_s << qint64(0) << qint64(0);
    QTest::newRow("blanks around") << u" 7 "_s << qint64(1) << qint64(7);
    QTest::newRow("plus sign") << u"+4"_s << qint64(1) << qint64(4);
    QTest::newRow("leading zeros") << u"007"_s << qint64(1) << qint64(7);
    // Single underscores between digits are skipped, so 1_000 is 1000, while refusals_data() has
    // 1__000 as no number.
    QTest::newRow("underscore") << u"1_000"_s << qint64(1) << qint64(1000);
    QTest::newRow("full-width digits") << u"\uff11\uff12"_s << qint64(1) << qint64(12);
    QTest::newRow("64-bit maximum") << u"9223372036854775807"_s << qint64(0) << std::numeric_limits<qint64>::max();
    QTest::newRow("negative above a negative bound") << u"-3"_s << qint64(-5) << qint64(-3);
}

void TestIntegerQuery::accepted()
{
    QFETCH(QString, typed);
    QFETCH(qint64, lower);
    QFETCH(qint64, value);

    ui::IntegerQuery query(&m_owner, u"Verbrauch"_s, u"Menge:"_s, 1, lower);
    query.show();
    QVERIFY(QTest::qWaitForWindowExposed(&query));
    auto* entry = query.findChild<QLineEdit*>(u"entry"_s);
    type_into(entry, typed);
    QTest::keyClick(entry, Qt::Key_Return);

    QVERIFY(!query.isVisible());
    // The query closes but lives on the stack, so its result and value can still be read.
    QCOMPARE(query.result(), int(QDialog::Accepted));
    QCOMPARE(query.value(), std::optional<qint64>(value));
}

// The real modal loop: a refusal keeps ask() waiting, the corrected text ends it.
void TestIntegerQuery::correction_after_refusal()
{
    // Filled by the lambda while ask() runs and compared after it has returned.
    bool was_open_after_refusal = false;
    QString refusal_text;
    when_open([&](ui::IntegerQuery* query) {
        auto* entry = query->findChild<QLineEdit*>(u"entry"_s);
        QTest::keyClicks(entry, u"abc"_s); // replaces the selected offer
        QTest::keyClick(entry, Qt::Key_Return);
        was_open_after_refusal = query->isVisible();
        refusal_text = query->findChild<QLabel*>(u"refusal"_s)->text();
        // The entry then holds "3" and not "abc3", which would be refused again.
        QTest::keyClicks(entry, u"3"_s);                                // replaces the refused text, which is selected
        QVERIFY(!query->findChild<QLabel*>(u"refusal"_s)->isVisible()); // editing clears the message
        QTest::keyClick(entry, Qt::Key_Return);
    });
    // Offer and bound are both 1, so an answer of 3 can come only from the typing.
    const std::optional<qint64> answer = ui::IntegerQuery::ask(&m_owner, u"Verbrauch"_s, u"Menge:"_s, 1, 1);
    QVERIFY(was_open_after_refusal);
    QCOMPARE(refusal_text, u"Bitte eine ganze Zahl eingeben."_s);
    QCOMPARE(answer, std::optional<qint64>(3));
}

// Without a test backend, dialogs::integer shows this query and passes its
// arguments on.
void TestIntegerQuery::ask_through_the_dialog_seam()
{
    QString title, prompt, entry_text;
    QWidget* parent = nullptr;
    when_open([&](ui::IntegerQuery* query) {
        // Copied out while the query is open, so that the compares below do not depend on the
        // dialog outliving the call.
        title = query->windowTitle();
        prompt = query->findChild<QLabel*>(u"prompt"_s)->text();
        parent = query->parentWidget();
        auto* entry = query->findChild<QLineEdit*>(u"entry"_s);
        entry_text = entry->text();
        QTest::keyClick(entry, Qt::Key_Return); // the offer as it stands
    });
    // Offer 7 and bound 0 differ, so swapping them on the way would show in the entry's text.
    const auto answer = ui::dialogs::integer(&m_owner, u"Auffüllen"_s, u"Menge für 'Tee' hinzufügen:"_s, 7, 0);
    QCOMPARE(answer, std::optional<qint64>(7));
    QCOMPARE(title, u"Auffüllen"_s);
    QCOMPARE(prompt, u"Menge für 'Tee' hinzufügen:"_s);
    QCOMPARE(parent, &m_owner);
    QCOMPARE(entry_text, u"7"_s);
}

void TestIntegerQuery::cancel_data()
{
    QTest::addColumn<bool>("by_escape");
    QTest::newRow("Abbrechen") << false;
    QTest::newRow("Escape") << true;
}

void TestIntegerQuery::cancel()
{
    QFETCH(bool, by_escape);
    when_open([by_escape](ui::IntegerQuery* query) {
        auto* entry = query->findChild<QLineEdit*>(u"entry"_s);
        QTest::keyClicks(entry, u"5"_s); // a valid number is still not taken
        if (by_escape)
            QTest::keyClick(entry, Qt::Key_Escape);
        else
            QTest::mouseClick(button(query, QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    // A cancelled query returns an empty optional; the offer 1 is not used as an answer either.
    QVERIFY(!ui::IntegerQuery::ask(&m_owner, u"Verbrauch"_s, u"Menge:"_s, 1, 1));
}

QTEST_MAIN(TestIntegerQuery)
#include "tst_integer_query.moc"
