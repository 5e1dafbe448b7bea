#pragma once

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;

namespace ui {

// The program's own integer query: a prompt, one entry and OK/Abbrechen.
// It accepts only whole numbers (read like every count the user types) at
// or above the lower bound; anything else is refused with a short message
// inside the dialog, which stays open.
class IntegerQuery : public QDialog {
    Q_OBJECT
public:
    IntegerQuery(QWidget* owner, const QString& title, const QString& prompt, qint64 initial, qint64 lower);

    static std::optional<qint64> ask(QWidget* owner, const QString& title, const QString& prompt, qint64 initial,
                                     qint64 lower);

    std::optional<qint64> value() const { return m_value; }
    void accept() override;

private:
    qint64 m_lower;
    std::optional<qint64> m_value;
    QLineEdit* m_entry;
    QLabel* m_refusal;
};

} // namespace ui
