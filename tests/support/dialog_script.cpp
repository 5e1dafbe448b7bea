#include "support/dialog_script.h"

#include <QCoreApplication>

using ui::dialogs::Answer;
using ui::dialogs::Kind;
using ui::dialogs::Request;

DialogScript::DialogScript()
{
    ui::dialogs::set_backend(this);
}

// Only its own: a script that outlived the next one's start must not take
// that one away, which would leave its test with real boxes.
DialogScript::~DialogScript()
{
    if (ui::dialogs::backend() == this)
        ui::dialogs::set_backend(nullptr);
}

DialogScript& DialogScript::yes()
{
    return reply([](const Request&) { return Answer{true, {}, {}}; });
}

DialogScript& DialogScript::no()
{
    return reply([](const Request&) { return Answer{false, {}, {}}; });
}

DialogScript& DialogScript::number(qint64 n)
{
    return reply([n](const Request&) { return Answer{false, n, {}}; });
}

DialogScript& DialogScript::cancel()
{
    return reply([](const Request&) { return Answer{}; });
}

DialogScript& DialogScript::file(const QString& path)
{
    return reply([path](const Request&) { return Answer{false, {}, path}; });
}

DialogScript& DialogScript::reply(Reply r)
{
    m_replies.append(std::move(r));
    return *this;
}

DialogScript& DialogScript::on_box(std::function<void(const Request&)> action)
{
    m_box_actions.append(std::move(action));
    return *this;
}

Answer DialogScript::show(const Request& request)
{
    shown.append(request);
    const bool needs_answer =
        request.kind == Kind::Question || request.kind == Kind::Integer || request.kind == Kind::FileOpen;
    Answer answer;
    if (!needs_answer) {
        if (!m_box_actions.isEmpty())
            m_box_actions.takeFirst()(request);
    } else if (m_replies.isEmpty()) {
        ++unexpected;
    } else {
        answer = m_replies.takeFirst()(request);
    }
    // A real dialog runs an event loop, in which a window that was closed
    // while the dialog was open is deleted before the dialog returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return answer;
}
