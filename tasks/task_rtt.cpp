// The RTT task: attaches to the running core (no reset, no halt), finds the control block and
// polls the chosen up-channel until the main thread clears the run flag. It ends by itself only
// when the block cannot be found or read, or the probe is lost; then it closes the probe.

#include <QStringList>

#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "target/rtt_session.h"
#include "target/target_texts.h"
#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"

namespace {

// Between two looks for a block the firmware has not set up yet.
constexpr unsigned long kSearchRetryMs = 100;

QString ramText(const QVector<rtt::RamRange>& ram)
{
    QStringList ranges;
    for (const rtt::RamRange& range : ram)
        ranges << armdbg::hexWord(range.start) + QStringLiteral("–") + armdbg::hexWord(range.start + range.size - 1);
    return ranges.join(QStringLiteral(", "));
}

QString whereText(const rtt::Location& where)
{
    return where.address ? armdbg::hexWord(*where.address) : ramText(where.ram);
}

}  // namespace

bool TaskFlows::prepareRtt(const rtt::Location& where)
{
    refusal = {};
    if (!connectForPreparation())
        return false;
    rtt.begin(where);
    if (!where.address)
        report.info(targettexts::kRttSearching.arg(ramText(where.ram)));
    startTask(cmsisdap::TaskRtt);
    return true;
}

bool TaskFlows::taskRttTurn(RunState& run)
{
    // A capture ends only when it is stopped, which is its ordinary end, unless a turn says otherwise.
    run.end(TaskResult::Success, QString());
    if (!rtt.attached())
        return attachRtt(run);
    QByteArray bytes;
    switch (rtt.poll(bytes)) {
    case RttSession::PollResult::Ok: break;
    case RttSession::PollResult::BlockChanged:
        report.info(targettexts::kRttBlockChanged);
        rtt.begin(rtt.location());
        return true;
    case RttSession::PollResult::Failed:
        return endRtt(run, targettexts::kRttReadFailed.arg(armdbg::hexWord(rtt.block().up.buffer)));
    }
    if (!bytes.isEmpty())
        hooks.rttData(rtt.location().upChannel, bytes);
    sleepWhileRunning(rtt.idleDelayMs());
    return true;
}

// One look for the block; a block not there yet is looked for again until the search bound.
bool TaskFlows::attachRtt(RunState& run)
{
    if (rtt.attach([this] { return !runFlag; })) {
        const rtt::ControlBlock& block = rtt.block();
        report.info(targettexts::kRttFound.arg(armdbg::hexWord(rtt.blockAddress()))
                        .arg(rtt.location().upChannel)
                        .arg(block.up.size));
        return true;
    }
    if (!runFlag)
        return true;
    if (link.lost() || rtt.searchTimedOut())
        return endRtt(run, targettexts::kRttNotFound.arg(whereText(rtt.location())));
    sleepWhileRunning(kSearchRetryMs);
    return true;
}

// A lost probe is said as such, not as the read it made fail.
bool TaskFlows::endRtt(RunState& run, const QString& cause)
{
    if (!reportLostProbe(run.outcome)) {
        report.info(cause);
        run.end(TaskResult::Failure, cause);
    }
    if (probeOpen)
        probeSession.close();
    return false;
}
