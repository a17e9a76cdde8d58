#pragma once

// The RAM of each of our chip families, by the name of its loader: where an RTT control block is
// looked for when no address is given. A loader of another name gets the 16 KB at 0x20000000
// that every family has.

#include <QString>
#include <QVector>

#include "target/rtt.h"

QVector<rtt::RamRange> defaultRam(const QString& loaderName);
