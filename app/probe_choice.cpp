/*
 * Settles which probes a run uses by testing the cases in a fixed order, the first match deciding.
 * The option's text is first reduced to a list of distinct serials, which is then weighed against
 * --all and the attached probes. A caller has to look at refusal before it uses serials or
 * several.
 */
#include "app/probe_choice.h"

#include "app/cli_texts.h"
#include "probe/probe_texts.h"

namespace {

QString attachedList(const QStringList& attached)
{
    return attached.isEmpty() ? clitexts::kNoProbeAttached
                              : clitexts::kProbesAttached + attached.join(QStringLiteral(", "));
}

}  // namespace

QStringList serialsOfOption(const QString& value)
{
    QStringList serials;
    for (const QString& part : value.split(QLatin1Char(','))) {
        const QString serial = part.trimmed();
        // The order given is kept: "B, A,,B" becomes B, A.
        if (!serial.isEmpty() && !serials.contains(serial))
            serials.append(serial);
    }
    return serials;
}

ProbeChoice chooseProbes(const QString& serialOption, bool all, const QStringList& attached)
{
    const QStringList requested = serialsOfOption(serialOption);
    ProbeChoice choice;
    // Null means the option is absent, while a given value such as "," names no serial and is
    // refused instead of counting as nothing asked.
    if (!serialOption.isNull() && requested.isEmpty()) {
        choice.refusal = clitexts::kSerialNamesNone;
    } else if (all && !requested.isEmpty()) {
        choice.refusal = clitexts::kSerialAndAll;
    } else if (all) {
        choice.serials = attached;
        // Set even when just one probe is attached.
        choice.several = true;
        if (attached.isEmpty())
            choice.refusal = clitexts::kErrorTag + probetexts::kProbeNotFound;
    } else if (!requested.isEmpty()) {
        // One serial that is not attached refuses the whole request, with serials still empty. The
        // match is exact, including case.
        for (const QString& serial : requested) {
            if (!attached.contains(serial)) {
                choice.refusal = clitexts::kSerialNotFound.arg(serial, attachedList(attached));
                return choice;
            }
        }
        choice.serials = requested;
        choice.several = requested.size() > 1;
    } else if (attached.size() > 1) {
        // Picking one would program whichever board enumerates first.
        choice.refusal = clitexts::kSeveralProbes.arg(attached.join(QStringLiteral(", ")));
    }
    return choice;
}
