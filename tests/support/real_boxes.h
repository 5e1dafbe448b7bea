#pragma once

#include "ui/integer_query.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Drives the program's real boxes from the event loop that each box runs.

// What the test does while a box is open: it gets the box, and may close
// windows under it before it answers.
using WhileOpen = std::function<void(QWidget* box)>;

// Runs each step once the next box is up, one box after the other. A box
// that nobody will answer, after a failed check or beyond the steps, is
// closed, so that the test reports its failure instead of waiting for its
// time-out.
class BoxSteps : public QObject {
public:
    explicit BoxSteps(QList<WhileOpen> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            if (QTest::currentTestFailed()) {
                close(box);
                return;
            }
            if (box == m_last)
                return;
            m_last = box;
            titles.append(box->windowTitle());
            if (m_steps.isEmpty()) {
                close(box);
                QFAIL(qPrintable(QStringLiteral("a box more than expected: \"%1\"").arg(titles.last())));
            }
            m_steps.takeFirst()(box);
        });
        m_poll.start(10);
    }
    bool all_done() const { return m_steps.isEmpty(); }
    QStringList titles;

private:
    static void close(QWidget* box)
    {
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    }
    QList<WhileOpen> m_steps;
    QPointer<QWidget> m_last;
    QTimer m_poll;
};

// Answers a box as the user would, by its button; a box that went with its
// window is not answered.
inline void answer(QWidget* box, const QString& with)
{
    if (!box)
        return;
    if (auto* message = qobject_cast<QMessageBox*>(box)) {
        const QMessageBox::StandardButton button = with == QStringLiteral("Ja")     ? QMessageBox::Yes
                                                   : with == QStringLiteral("Nein") ? QMessageBox::No
                                                                                    : QMessageBox::Ok;
        // A wrong script fails; BoxSteps then closes the box.
        if (!message->button(button))
            QFAIL(qPrintable(QStringLiteral("no button %1 in \"%2\"").arg(with, message->windowTitle())));
        QTest::mouseClick(message->button(button), Qt::LeftButton);
        return;
    }
    auto* query = qobject_cast<ui::IntegerQuery*>(box);
    QVERIFY2(query, box->metaObject()->className());
    auto* buttons = query->findChild<QDialogButtonBox*>();
    if (with == QStringLiteral("Abbrechen")) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return;
    }
    query->findChild<QLineEdit*>(QStringLiteral("entry"))->setText(with);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}
