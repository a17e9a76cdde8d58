#include "app/cli_options.h"

void addCommandLineOptions(QCommandLineParser& parser)
{
    parser.addOption({{"p", cliopt::kPackage}, "Package: plastic | ceramic (default: plastic).", "package"});
    parser.addOption({{"l", cliopt::kLoader}, "Loader name (as shown in the GUI).", "name"});
    parser.addOption({{"c", cliopt::kCommand}, "Command: program | verify | erase | read.", "command"});
    parser.addOption({{"i", cliopt::kInput}, "Input file for program/verify commands (.hex,.elf).", "path"});
    parser.addOption({{"e", cliopt::kExtra}, "Loader arguments, e.g. \"--info_memory --erase_all\".", "string"});
    parser.addOption({{"o", cliopt::kOutput}, "Output file for read command (.hex).", "path"});
    parser.addOption({{"a", cliopt::kAddr}, "Start address for read command.", "address"});
    parser.addOption({{"s", cliopt::kSize}, "Region size for read command, in bytes.", "bytes"});
    parser.addOption({{"t", cliopt::kTimeout}, "Timeout for a single command in milliseconds.", "ms"});
    parser.addOption({{"d", cliopt::kDebug}, "Enable debug log (logFile.txt)."});
    parser.addOption({cliopt::kList, "List the attached probes: serial number, firmware version, product."});
    parser.addOption({cliopt::kSerial,
                      "Use the probe with this serial number; several, separated by commas, run the command "
                      "on each at once.",
                      "serials"});
    parser.addOption({cliopt::kAll, "Run the command on every attached probe at once."});
    parser.addOption({cliopt::kJson, "Write every output line as one JSON object on standard output."});
}

QString examplesText()
{
    return QStringLiteral(
        "Examples:\n"
        "  Erase main memory:\n"
        "    Vexlo.exe -p ceramic -l LoaderA -c erase\n"
        "  Program main memory:\n"
        "    Vexlo.exe -p plastic -l LoaderB -c program -i firmware.hex\n"
        "  Verify:\n"
        "    Vexlo.exe -l LoaderB -c verify -i firmware.hex\n"
        "  Read memory to file:\n"
        "    Vexlo.exe -l LoaderC -c read -a 0x00000000 -s 131072 -o dump.hex\n"
        "  Using arguments (programming info memory):\n"
        "    Vexlo.exe -l LoaderD -c program -i data.hex -e \"--info_memory\"\n"
        "\n"
        "Return codes:\n"
        "  0 - success\n"
        "  1 - error/mismatch\n"
        "  2 - arguments/connection/timeout\n");
}
