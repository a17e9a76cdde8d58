/*
 * Parses the version text once, as a decimal number, and answers every question by comparing that
 * number with the generation limits. An empty or non-numeric text leaves isNumber false, which
 * makes all the tests false.
 */
#include "target/probe_version.h"

#include "target/target_texts.h"

ProbeVersion::ProbeVersion(const QString& versionText) { value = versionText.toUInt(&isNumber, 10); }

QString ProbeVersion::displayText() const
{
    if (!isNumber)
        return targettexts::kVersionNotConnected;
    if (value == kBootLoader)
        return targettexts::kVersionBoot;
    // One digit per place: 103 becomes 1.0.3 and 200 becomes 2.0.0.
    const QString digits = QStringLiteral("%1.%2.%3").arg(value / 100).arg((value / 10) % 10).arg(value % 10);
    return digits + (value >= kBetaGeneration ? targettexts::kVersionBeta : targettexts::kVersionStable);
}

// True for 1 to 102; 0 is left out.
bool ProbeVersion::needsUpdate() const { return isNumber && value >= kBootLoader && value < kStableImage; }

bool ProbeVersion::runsStable() const { return isNumber && value >= kStableGeneration && value < kBetaGeneration; }

bool ProbeVersion::runsBeta() const { return isNumber && value >= kBetaGeneration; }
