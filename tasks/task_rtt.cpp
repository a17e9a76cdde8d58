// The RTT task and its preparation, which connects without reset or halt.

#include "tasks/task_rtt.h"

#include <QStringList>

#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "target/probe_session.h"
#include "target/rtt_session.h"
#include "target/target_texts.h"
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_preparation.h"

namespace {

// Between two looks for a block the firmware has not set up yet.
constexpr unsigned long kSearchRetryMs = 100;

// Each range is shown with its last byte, not the address past it: start 0x20000000 with size
// 0x5000 ends at 0x20004FFF.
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

// The session gets its location before the run starts, because RttFlow's first turn already asks
// it whether it is attached. A failed connection returns before either happens.
bool TaskPreparation::prepareRtt(const rtt::Location& where)
{
    refusal = {};
    if (!connectForPreparation())
        return false;
    rtt.begin(where);
    if (!where.address)
        report.info(targettexts::kRttSearching.arg(ramText(where.ram)));
    context.control.start(TaskRtt);
    return true;
}

// Each turn is either one search for the block, through attach(), or one poll of the attached
// channel. True asks for another turn; false comes only from endCapture().
bool RttFlow::turn()
{
    // A capture ends only when it is stopped, which is its ordinary end, unless a turn says otherwise.
    end(TaskResult::Success, QString());
    if (!rtt.attached())
        return attach();
    QByteArray bytes;
    switch (rtt.poll(bytes)) {
    case RttSession::PollResult::Ok: break;
    case RttSession::PollResult::BlockChanged:
        report.info(targettexts::kRttBlockChanged);
        // Starting over at the same location sends the following turns back through attach(), so
        // the run goes on with the block found anew.
        rtt.begin(rtt.location());
        return true;
    case RttSession::PollResult::Failed:
        return endCapture(targettexts::kRttReadFailed.arg(armdbg::hexWord(rtt.block().up.buffer)));
    }
    if (!bytes.isEmpty())
        context.hooks.rttData(rtt.location().upChannel, bytes);
    context.sleepWhileRunning(rtt.idleDelayMs());
    return true;
}

bool RttFlow::attach()
{
    if (rtt.attach([this] { return !context.control.running(); })) {
        const rtt::ControlBlock& block = rtt.block();
        report.info(targettexts::kRttFound.arg(armdbg::hexWord(rtt.blockAddress()))
                        .arg(rtt.location().upChannel)
                        .arg(block.up.size));
        return true;
    }
    // Checked before the failure cases: a search broken off by a stop keeps the Success that
    // turn() set, instead of being reported as a block not found.
    if (!context.control.running())
        return true;
    if (link.lost() || rtt.searchTimedOut())
        return endCapture(targettexts::kRttNotFound.arg(whereText(rtt.location())));
    context.sleepWhileRunning(kSearchRetryMs);
    return true;
}

bool RttFlow::endCapture(const QString& cause)
{
    // The lost probe is asked about first; the caller's cause is reported and made the result only
    // when the probe is still there.
    if (!context.reportLostProbe(ending)) {
        report.info(cause);
        end(TaskResult::Failure, cause);
    }
    if (context.probeOpen)
        probeSession.close();
    return false;
}
