// Shows the factory trims of the chip before a task. They sit in sector 0 of the information
// page (words 0xF80, 0xF90 and 0xFA0), which the loader never programs or erases; the script
// reads them through the flash controller, as the core cannot read the information block.
var CPUID = 0xE000ED00;
var PER_CLOCK = 0x4002001C;
var FLASH_CLOCK = 0x00000008;
var EEPROM_CMD = 0x40018000;
var EEPROM_ADR = 0x40018004;
var EEPROM_DO = 0x4001800C;
var EEPROM_KEY = 0x40018010;
var EEPROM_UNLOCK_KEY = 0x8AAA5551;
var CMD_ON = 0x001, CMD_WAITS = 0x038, CMD_INFO = 0x200, CMD_READ_LINES = 0x1C0;

// Armv7-M parts of the family keep their flash (and information page) at 0x08000000.
var architecture = (dap.readMemory32(CPUID) >>> 16) & 0xF;
var infoBase = architecture == 0xF ? 0x08000000 : 0x00000000;

function readInfoWord(address) {
    dap.writeMemory32(EEPROM_KEY, EEPROM_UNLOCK_KEY);
    var waits = dap.readMemory32(EEPROM_CMD) & CMD_WAITS;
    var command = waits | CMD_ON | CMD_INFO;
    dap.writeMemory32(EEPROM_CMD, command);
    dap.writeMemory32(EEPROM_ADR, address);
    dap.writeMemory32(EEPROM_CMD, command | CMD_READ_LINES);
    var word = 0;
    for (var i = 0; i < 4; ++i)
        word = dap.readMemory32(EEPROM_DO);
    dap.writeMemory32(EEPROM_CMD, waits);
    dap.writeMemory32(EEPROM_KEY, 0);
    return word;
}

var clocks = dap.readMemory32(PER_CLOCK);
dap.writeMemory32(PER_CLOCK, clocks | FLASH_CLOCK);
var supply = readInfoWord(infoBase + 0xFA0) & 0x7;
var hsi = readInfoWord(infoBase + 0xF90) & 0x3F;
var lsi = readInfoWord(infoBase + 0xF80) & 0x1F;
dap.writeMemory32(PER_CLOCK, clocks);
dap.showMessage("Заводские подстройки: HSI=" + hsi + ", LSI=" + lsi + ", питание=" + supply
                + " (" + event + ")");
