#pragma once
// Stands in for the main window: records the menu ids its effect slot receives.

#include <QAction>
#include <QWidget>

#include <vector>

class EffectsMainWindowStub : public QWidget {
    Q_OBJECT
public:
    std::vector<int> triggered;

public slots:
    void effect_triggered()
    {
        if (auto* action = qobject_cast<QAction*>(sender())) triggered.push_back(action->data().toInt());
    }
};
