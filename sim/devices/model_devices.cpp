#include "device.h"

namespace vsim {

std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context)
{
    (void)model;
    (void)context;
    return {};
}

}  // namespace vsim

namespace vsim {

std::unique_ptr<ProbeFirmware> makeProbeFirmware(const std::string& initialVersion, ProbeControl& probe)
{
    (void)initialVersion;
    (void)probe;
    return nullptr;
}

}  // namespace vsim
