/*
 * Declares the command line's options to the Qt parser and turns their text values into checked
 * numbers, file formats and folder names. The numeric parsers first match the text's shape against
 * a pattern, then convert it through one range-checked helper, and answer an empty optional for
 * text they refuse. CliRunner calls them once to validate and again to use the value, the second
 * time dereferencing the result without a test, so the same text must give the same answer on both
 * calls.
 */
#include "app/cli_options.h"

#include <QRegularExpression>
#include <limits>

#include "app/cli_texts.h"
#include "base/shown_name.h"

namespace {

// Group 1 holds the prefix and group 2 the digits: parseSizeOption needs to know whether the
// prefix was there, while the conversion takes the digits alone.
const QRegularExpression kHexNumber(QStringLiteral("^(0[xX])?([0-9A-Fa-f]+)$"));
const QRegularExpression kDecimalNumber(QStringLiteral("^[0-9]+$"));
// Only decimal counts take a unit: "0x10K" matches none of the three patterns and is refused.
const QRegularExpression kScaledNumber(QStringLiteral("^([0-9]+)([kKmM])$"));
constexpr quint32 kKilobyte = 1024;
constexpr quint32 kMegabyte = 1024 * 1024;
constexpr quint32 kLargestWord = std::numeric_limits<quint32>::max();

// Digits of any count with a value up to `largest`; toULongLong reports an overflow as a failure.
std::optional<quint32> valueOf(const QString& digits, int base, quint32 largest = kLargestWord)
{
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, base);
    // The comparison is made in 64 bits, before the cast: 0x100000000 converts without error but
    // exceeds the 32-bit limit, and would become 0 if it were narrowed first.
    if (!ok || value > largest)
        return std::nullopt;
    return static_cast<quint32>(value);
}

}  // namespace

// An option with a value name as its last argument takes a value; one without is a flag, read with
// isSet. Names must stay unique, since the parser does not add an option whose name is already
// taken.
void addCommandLineOptions(QCommandLineParser& parser)
{
    parser.addOption({{"p", cliopt::kPackage}, "Package: plastic | ceramic (default: plastic).", "package"});
    parser.addOption({{"l", cliopt::kLoader}, "Loader name (as shown in the GUI).", "name"});
    parser.addOption({{"c", cliopt::kCommand}, "Command: program | verify | erase | read.", "command"});
    parser.addOption({{"i", cliopt::kInput},
                      "Input file for program/verify commands (.hex, .elf, .bin with -a, "
                      ".srec/.s19/.s28/.s37/.mot).",
                      "path"});
    parser.addOption({{"e", cliopt::kExtra}, "Loader arguments, e.g. \"--info_memory --erase_all\".", "string"});
    parser.addOption({{"o", cliopt::kOutput},
                      "Output file for read command (.hex; .bin raw bytes; .srec/.s19/.s28/.s37/.mot S-records).",
                      "path"});
    parser.addOption({{"a", cliopt::kAddr},
                      "Start address for read and erase commands (without -a and -s a read takes the whole "
                      "main flash, an erase the whole chip); load address of a .bin input.",
                      "address"});
    parser.addOption(
        {{"s", cliopt::kSize}, "Region size for read and erase commands, in bytes (64K, 1M allowed).", "bytes"});
    // No default is registered: without this option CliRunner waits kDefaultTimeoutMs, and a text
    // channel runs without a time limit.
    parser.addOption({{"t", cliopt::kTimeout}, "Timeout for a single command in milliseconds.", "ms"});
    parser.addOption({cliopt::kNoSkip, "Program every block, also those that already hold the file's data."});
    parser.addOption({{"d", cliopt::kDebug}, "Enable debug log (logFile.txt)."});
    parser.addOption({cliopt::kList, "List the attached probes: serial number, firmware version, product."});
    parser.addOption({cliopt::kSerial,
                      "Use the probe with this serial number; several, separated by commas, run the command "
                      "on each at once.",
                      "serials"});
    parser.addOption({cliopt::kAll, "Run the command on every attached probe at once."});
    parser.addOption({cliopt::kJson, "Write every output line as one JSON object on standard output."});
    // File forms.
    parser.addOption({cliopt::kFormat,
                      "Form of the input or output file instead of its name's: hex | elf | bin | srec "
                      "(elf for input only).",
                      "form"});
    // The text channels.
    parser.addOption({cliopt::kRttChannel, "Up-channel shown by the rtt command (default: 0).", "number"});
    // The defaults named in this help text and the next are only words here; the values used are
    // constants in cli_text_channel.cpp, so both places change together.
    parser.addOption({cliopt::kSwoClock, "SWO clock in Hz for the swo command (default: 1000000).", "hz"});
    parser.addOption({cliopt::kCpuClock, "Target CPU clock in Hz for the swo command (default: 8000000).", "hz"});
    addGdbServerOptions(parser);
}

// The debug server's options: the port comes as the argument after --gdb, if any.
void addGdbServerOptions(QCommandLineParser& parser)
{
    // Declared without a value name, so the parser leaves a port that follows among the positional
    // arguments.
    parser.addOption({cliopt::kGdb,
                      "Serve GDB's remote protocol on the chip of the loader (-l) until Ctrl+C; the port may "
                      "follow (default 3333)."});
    parser.addOption({cliopt::kGdbBind, "Address the GDB server listens on (default 127.0.0.1).", "address"});
}

// Empty text passes because CliRunner validates the package before it fills in "plastic".
bool isKnownPackage(const QString& text)
{
    const QString package = text.toLower();
    return package.isEmpty() || package == QLatin1String("plastic") || package == QLatin1String("ceramic");
}

// Any text other than ceramic gives the plastic folder, even an unknown package, so isKnownPackage
// has to be asked first.
QString loaderFolder(const QString& package)
{
    return package.toLower() == QLatin1String("ceramic") ? QStringLiteral("flashloaders_ceramic")
                                                         : QStringLiteral("flashloaders_plastic");
}

QString unknownPackageLine(const QString& package) { return clitexts::kUnknownPackage.arg(shownName(package)); }

// The digits are hexadecimal with or without the prefix: "100" gives 256, the same as "0x100".
std::optional<quint32> parseAddressOption(const QString& text)
{
    const QRegularExpressionMatch match = kHexNumber.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return valueOf(match.captured(2), 16);
}

std::optional<quint32> parseSizeOption(const QString& text)
{
    const QRegularExpressionMatch scaled = kScaledNumber.match(text);
    if (scaled.hasMatch()) {
        const quint32 unit = scaled.captured(2).toLower() == QLatin1String("k") ? kKilobyte : kMegabyte;
        // The limit is divided by the unit so that the product below cannot overflow: for K it is
        // 4194303, and 4194304K, exactly 2^32, is refused. 64K passes and gives 65536.
        const std::optional<quint32> count = valueOf(scaled.captured(1), 10, kLargestWord / unit);
        if (!count)
            return std::nullopt;
        return *count * unit;
    }
    const QRegularExpressionMatch hex = kHexNumber.match(text);
    // Plain decimal digits match the hexadecimal pattern too, so only a prefix selects base 16:
    // "10" is 10, "0x10" is 16, and "1F" is refused.
    const bool prefixed = hex.hasMatch() && !hex.captured(1).isEmpty();
    if (!prefixed && !kDecimalNumber.match(text).hasMatch())
        return std::nullopt;
    return prefixed ? valueOf(hex.captured(2), 16) : valueOf(text, 10);
}

// Empty text gives no format, just as an unknown word does. Callers tell the two apart by whether
// the option was set, and fall back to the file's name when it was not.
std::optional<FileFormat> parseFormatOption(const QString& text)
{
    const QString form = text.toLower();
    if (form == QLatin1String("hex"))
        return FileFormat::Hex;
    if (form == QLatin1String("elf"))
        return FileFormat::Elf;
    if (form == QLatin1String("bin"))
        return FileFormat::Bin;
    if (form == QLatin1String("srec"))
        return FileFormat::Srec;
    return std::nullopt;
}

std::optional<int> parseTimeoutOption(const QString& text)
{
    if (!kDecimalNumber.match(text).hasMatch())
        return std::nullopt;
    // The limit is that of int, which the timer's interval uses, so the cast at the end loses
    // nothing: 2147483647 passes and 2147483648 is refused.
    const std::optional<quint32> value = valueOf(text, 10, std::numeric_limits<int>::max());
    // Zero is refused because a timer of 0 ms would end the wait as soon as the event loop runs.
    if (!value || *value == 0)
        return std::nullopt;
    return static_cast<int>(*value);
}

// The return codes listed at the end repeat the kExit constants of cli_result.h and must change
// with them.
QString examplesText()
{
    return QStringLiteral("Examples:\n"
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
                          "  Program a raw binary at its load address:\n"
                          "    Vexlo.exe -l LoaderB -c program -i firmware.bin -a 0x08000000\n"
                          "  Program S-records:\n"
                          "    Vexlo.exe -l LoaderB -c program -i firmware.s19\n"
                          "  Read the whole main flash as S-records:\n"
                          "    Vexlo.exe -l LoaderC -c read -o dump.srec\n"
                          "  Read 64 KB as raw bytes:\n"
                          "    Vexlo.exe -l LoaderC -c read -a 0x08000000 -s 64K -o dump.bin\n"
                          "  Erase only the blocks that cover a range:\n"
                          "    Vexlo.exe -l LoaderA -c erase -a 0x08004000 -s 16K\n"
                          "  Name the form of a file its name does not give:\n"
                          "    Vexlo.exe -l LoaderB -c verify -i firmware.img --format srec\n"
                          "\n"
                          "Return codes:\n"
                          "  0 - success\n"
                          "  1 - error/mismatch\n"
                          "  2 - arguments/connection/timeout\n");
}
