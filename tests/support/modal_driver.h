#pragma once
// Drives modal dialogs of a test: each step runs once on the next modal
// widget of its kind that comes up (polled on the event loop), in order.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

namespace orx::test {

class ModalDriver {
public:
    ModalDriver()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    // step runs on the first modal widget whose class name is className.
    void then(const char* className, std::function<void(QWidget*)> step)
    {
        steps_.push_back({className, std::move(step)});
    }
    bool done() const { return steps_.empty(); }
    // The texts of the message boxes that the steps closed.
    std::vector<std::string> boxTexts;

    // A step that closes a message box with its escape button.
    std::function<void(QWidget*)> closeBox()
    {
        return [this](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            boxTexts.push_back(box->text().toStdString());
            box->reject();
        };
    }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || steps_.empty() || !w->isVisible() || w == last_)
            return;
        if (steps_.front().first != w->metaObject()->className())
            return;
        auto step = std::move(steps_.front().second);
        steps_.pop_front();
        last_ = w;
        // Run outside this timer's slot: a step that opens a modal box
        // enters a nested loop in which the timer must keep polling.
        QPointer<QWidget> target(w);
        QTimer::singleShot(0, &timer_, [target, step = std::move(step)] {
            if (target)
                step(target);
        });
        // The same widget may take the next step only once it was shown again.
        QTimer::singleShot(30, &timer_, [this] { last_ = nullptr; });
    }
    QTimer timer_;
    std::deque<std::pair<std::string, std::function<void(QWidget*)>>> steps_;
    QWidget* last_ = nullptr;
};

} // namespace orx::test
