#include "device.h"

namespace vsim {

std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context)
{
    (void)model;
    (void)context;
    return {};
}

}  // namespace vsim
