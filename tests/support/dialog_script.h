#pragma once

#include "ui/dialogs.h"

#include <QList>

#include <functional>

// Answers the program's dialogs from a queue and records every dialog that
// was shown. Boxes need no answer (they are acknowledged with OK); a
// question, integer query or file dialog without a queued answer is
// recorded as unexpected and answered No or cancelled.
class DialogScript : public ui::dialogs::Backend {
public:
    DialogScript();
    ~DialogScript() override;

    using Reply = std::function<ui::dialogs::Answer(const ui::dialogs::Request&)>;

    DialogScript& yes();
    DialogScript& no();
    DialogScript& number(qint64 n);
    DialogScript& cancel(); // an integer query or file dialog closed without a value
    DialogScript& file(const QString& path);
    // Runs while the question, query or file dialog is "open"; its answer is used.
    DialogScript& reply(Reply r);
    // Runs while the next information, warning or error box is "open".
    DialogScript& on_box(std::function<void(const ui::dialogs::Request&)> action);

    ui::dialogs::Answer show(const ui::dialogs::Request& request) override;

    QList<ui::dialogs::Request> shown;
    int unexpected = 0;
    qsizetype pending() const { return m_replies.size(); }

private:
    QList<Reply> m_replies;
    QList<std::function<void(const ui::dialogs::Request&)>> m_box_actions;
};
