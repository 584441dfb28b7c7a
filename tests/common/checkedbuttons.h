#pragma once

// The object names of the window's checked radio buttons, sorted: the selection a command
// or a wake-up that must change nothing is held to.

#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ttt_test
{

inline QString checkedRadioButtons(const QWidget &window)
{
    QStringList checked;
    for (const QRadioButton *button : window.findChildren<QRadioButton *>())
        if (button->isChecked())
            checked << button->objectName();
    checked.sort();
    return checked.join(' ');
}

} // namespace ttt_test
