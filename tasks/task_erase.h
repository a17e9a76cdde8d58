#pragma once

// The erase task: places the loader, lets its init erase everything when it can, otherwise
// erases every block of the description in one range. An erase by range asks the init for no
// erase and erases only the blocks of its range, naming them. One turn.

#include <QString>

#include "tasks/task_flow.h"

class EraseFlow : public TaskFlow
{
public:
    using TaskFlow::TaskFlow;
    bool turn() override;

private:
    // The blocks of an erase by range, after an init that erases nothing; the failure text, or
    // none and the result text naming the blocks.
    QString eraseBlockRange(QString& message, QString& erased);
    // The sign-off's failure text; none when it ended the loader's work.
    QString signoffFailure();
};
