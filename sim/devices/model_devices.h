// The peripherals of each target model, and the vexlo-sim options that change them.
#pragma once

#include "device.h"

#include <memory>
#include <string>
#include <vector>

namespace vsim {

struct DeviceOptions
{
    bool bootUart = false;            // the boot pins select the UART boot loader (--boot uart)
    bool uartSilent = false;          // the UART boot loader never answers (--fault uart-silent)
    bool hsiNeverReady = false;       // the HSI oscillator never reports ready (--fault hsi-not-ready)
    bool directReadAtPowerOn = true;  // bit 11 of backup register 14 after power-on (--direct-read)
};

// Takes one option of the command line ("--boot" with "uart" or "flash", "--direct-read" with
// "on" or "off", "--fault" with a device fault name). Returns false when the option or its value is not one of these.
bool applyDeviceOption(const std::string& option, const std::string& value, DeviceOptions& options);

std::vector<std::unique_ptr<BusDevice>> makeModelDevices(const std::string& model, TargetContext& context,
                                                         const DeviceOptions& options);

}  // namespace vsim
