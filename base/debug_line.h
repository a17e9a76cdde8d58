#pragma once

// One line of the debug log, as written (no quotes added around the text).

#include <QDebug>
#include <QString>

inline void debugLine(const QString& text) { qDebug().noquote() << text; }
