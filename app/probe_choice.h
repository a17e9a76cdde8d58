#pragma once

#include <QString>
#include <QStringList>

// Which probes a command-line run uses, decided from the --serial list, --all and the serial
// numbers attached. With nothing asked and at most one probe attached the run opens whichever
// probe it finds, as it always has.
struct ProbeChoice
{
    QStringList serials;   // the probes to use; empty: the one found
    bool several = false;  // one run per probe at once (--all, or more than one serial)
    QString refusal;       // the error line when the run must not start
};

// The serials of a --serial value: comma-separated, blanks around them ignored, each once.
QStringList serialsOfOption(const QString& value);

// serialOption: the --serial value, or null when the option is not given.
ProbeChoice chooseProbes(const QString& serialOption, bool all, const QStringList& attached);
