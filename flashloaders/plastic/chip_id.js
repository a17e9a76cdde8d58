// Names the chip before a task: the debug port's identification register (DPIDR) and the
// core's CPUID, shown in the status line together with the task about to start.
function hex8(value) {
    var text = (value >>> 0).toString(16).toUpperCase();
    while (text.length < 8)
        text = "0" + text;
    return "0x" + text;
}

var CPUID = 0xE000ED00;
var DP_IDR = 0x0;
dap.showMessage("Кристалл: DPIDR=" + hex8(dap.readDpReg(DP_IDR)) + ", CPUID=" + hex8(dap.readMemory32(CPUID))
                + " (" + event + ")");
