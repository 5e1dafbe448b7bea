#include "ui/integer_query.h"

#include "text/text.h"
#include "ui/accessible.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace ui {
namespace {

// The shape of a whole number, whatever its size.
bool looks_whole(const QString& typed)
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?\\d+(?:_\\d+)*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return shape.match(text::trim(typed)).hasMatch();
}

} // namespace

IntegerQuery::IntegerQuery(QWidget* owner, const QString& title, const QString& prompt, qint64 initial, qint64 lower)
    : QDialog(owner)
    , m_lower(lower)
    , m_entry(new QLineEdit(QString::number(initial), this))
    , m_refusal(new QLabel(this))
{
    setObjectName(QStringLiteral("IntegerQuery"));
    setWindowTitle(title);
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    // The prompt carries an item's name, which is no markup.
    auto* prompt_label = new QLabel(prompt, this);
    prompt_label->setTextFormat(Qt::PlainText);
    prompt_label->setObjectName(QStringLiteral("prompt"));
    label_for(prompt_label, m_entry);
    m_entry->setObjectName(QStringLiteral("entry"));
    m_entry->selectAll();
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_refusal->setTextFormat(Qt::PlainText);
    // The theme's red for text, readable on the window.
    m_refusal->setForegroundRole(QPalette::BrightText);
    m_refusal->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Return in the entry means OK, whichever button the platform puts first.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &IntegerQuery::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &IntegerQuery::reject);
    connect(m_entry, &QLineEdit::textEdited, this, [this] {
        m_refusal->hide();
        if (!m_entry->accessibleDescription().isEmpty())
            m_entry->setAccessibleDescription(QString());
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_label);
    layout->addWidget(m_entry);
    layout->addWidget(m_refusal);
    layout->addWidget(buttons);
    setMinimumWidth(280);
}

void IntegerQuery::accept()
{
    const std::optional<qint64> number = text::parse_whole_number(m_entry->text());
    if (!number && looks_whole(m_entry->text())) {
        // Digits that do not fit 64 bits: far below the bound, or too large.
        m_refusal->setText(text::trim(m_entry->text()).startsWith(u'-')
                               ? QStringLiteral("Die Zahl muss mindestens %1 sein.").arg(m_lower)
                               : QStringLiteral("Die Zahl ist zu groß."));
    } else if (!number) {
        m_refusal->setText(QStringLiteral("Bitte eine ganze Zahl eingeben."));
    } else if (*number < m_lower) {
        m_refusal->setText(QStringLiteral("Die Zahl muss mindestens %1 sein.").arg(m_lower));
    } else {
        m_value = number;
        QDialog::accept();
        return;
    }
    m_refusal->show();
    // A reader hears the refusal at the entry, which keeps the focus: the
    // entry's description changes to it, and the refusal is announced.
    m_entry->setAccessibleDescription(m_refusal->text());
    announce(m_refusal, m_refusal->text());
    m_entry->setFocus();
    m_entry->selectAll();
}

std::optional<qint64> IntegerQuery::ask(QWidget* owner, const QString& title, const QString& prompt, qint64 initial,
                                        qint64 lower)
{
    // On the heap: an owner that goes while the query is open takes it along,
    // and exec() returns as if it had been cancelled.
    const QPointer<IntegerQuery> query = new IntegerQuery(owner, title, prompt, initial, lower);
    const bool accepted = query->exec() == QDialog::Accepted;
    std::optional<qint64> value = query && accepted ? query->value() : std::nullopt;
    delete query.data();
    return value;
}

} // namespace ui
