#include "ui/plain_text.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace ui {

namespace {
constexpr char PLAIN_TOOL_TIP[] = "lorvu_plain_tool_tip";
} // namespace

void set_plain_tool_tip(QWidget* widget, const QString& text)
{
    // The text first: a tooltip up for the focus follows the change.
    widget->setProperty(PLAIN_TOOL_TIP, text);
    widget->setToolTip(plain_tool_tip(text));
}

QString plain_tool_tip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

namespace {

// Qt hides its tooltip at the next key, which is the release of the very
// Tab that brought the focus: a label of the tooltip's kind instead, up
// while the widget has the focus.
class ToolTipOnFocus : public QObject {
public:
    explicit ToolTipOnFocus(QWidget* widget)
        : QObject(widget)
    {
    }
    ~ToolTipOnFocus() override { delete m_tip.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                show_for(widget);
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            if (m_tip)
                m_tip->hide();
        } else if (event->type() == QEvent::ToolTipChange && m_tip && m_tip->isVisible()) {
            show_for(widget);
        }
        return false;
    }

private:
    static QString text_of(const QWidget* widget)
    {
        const QVariant plain = widget->property(PLAIN_TOOL_TIP);
        return plain.isValid() ? plain.toString() : widget->toolTip();
    }

    // A widget whose tooltip was taken away shows none.
    void show_for(QWidget* widget)
    {
        if (text_of(widget).isEmpty()) {
            if (m_tip)
                m_tip->hide();
            return;
        }
        if (!m_tip) {
            m_tip = new QLabel(widget->window(), Qt::ToolTip);
            m_tip->setObjectName(QStringLiteral("focus_tip"));
            m_tip->setTextFormat(Qt::PlainText);
            m_tip->setForegroundRole(QPalette::ToolTipText);
            m_tip->setBackgroundRole(QPalette::ToolTipBase);
            m_tip->setAutoFillBackground(true);
            m_tip->setMargin(widget->style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, m_tip) + 2);
            m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
        }
        m_tip->setText(text_of(widget));
        m_tip->adjustSize();
        // Below the widget, where it covers nothing of it, and on its screen.
        QRect place(widget->mapToGlobal(QPoint(0, widget->height())), m_tip->size());
        if (const QScreen* screen = widget->screen()) {
            const QRect room = screen->availableGeometry();
            if (place.bottom() > room.bottom())
                place.moveBottom(widget->mapToGlobal(QPoint(0, 0)).y() - 1);
            place.moveRight(std::min(place.right(), room.right()));
            place.moveLeft(std::max(place.left(), room.left()));
        }
        m_tip->move(place.topLeft());
        m_tip->show();
    }

    QPointer<QLabel> m_tip;
};

} // namespace

void show_tool_tip_on_focus(QWidget* widget)
{
    widget->installEventFilter(new ToolTipOnFocus(widget));
}

} // namespace ui
