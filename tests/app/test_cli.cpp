// The program as a user runs it: a copy of the real binary with fixture loader directories beside
// it, started without any display.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "image/elf_builder.h"
#include "support/sim_probe.h"
#include "support/test_files.h"

namespace {

// Upper bound for one run of the program, in milliseconds. A run that exceeds it is killed by
// run() and shows up as exit code -1, so a hang fails a test instead of blocking the suite.
constexpr int kRunLimitMs = 30000;

// Compared character for character, with spacing and the final newline: help() expects it as the
// tail of standard output, examplesWhenOnlyOneOfLoaderAndCommand() as the whole of standard error.
// A change to the program's help text has to be made here too.
const QString kExamples = QStringLiteral("Examples:\n"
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

// What one finished process left behind, with both streams decoded as UTF-8 and kept apart,
// because the tests also check which stream a line went to.
struct Run
{
    // Stays -1 when the process did not start or ran past the limit; run() sets -2 for a crash.
    // The tests expect 0, 1, 2 or 255, so neither value can pass for a real result.
    int exitCode = -1;
    QString out;
    QString err;
};

// Builds a loader description whose flash is 8 blocks of 0x1000 bytes from 0x08000000, that is
// 0x8000 bytes ending at 0x08007FFF; eraseRangeRefusals relies on these bounds. The text in args
// is inserted without XML escaping, so it must not contain markup characters.
QByteArray description(const QByteArray& args)
{
    // The directory in this path is not created by the fixtures. initTestCase() puts loader.elf
    // beside the descriptions instead, and the validation rows expect such loaders to be listed.
    return "<?xml version=\"1.0\"?><flash_device><exe>C:\\loaders\\loader.elf</exe><page>256</page>"
           "<block>8 0x1000</block><flash_base>0x08000000</flash_base><args_doc>" +
           args + "</args_doc></flash_device>";
}

// IMAGE_FIXTURES must be defined by the build as a string literal, since it is joined with the
// slash at compile time.
QString fixture(const QString& name) { return QStringLiteral(IMAGE_FIXTURES "/") + name; }

}  // namespace

// QtTest runs initTestCase() first and then the private slots in the order they are declared,
// calling a test once per row of its _data slot. The slots share the three temporary directories,
// so a file that one test writes into the working directory is still there for later ones.
class TestCli : public QObject
{
    Q_OBJECT
private:
    // The directories are created with the test object and removed with it, so their paths are
    // already fixed when the _data slots build expected messages from them.
    QTemporaryDir installed;  // the program with both package folders
    QTemporaryDir bare;       // the program alone
    QTemporaryDir work;       // the working directory of the runs

    // Starts the program and blocks until it ends. Arguments go over as a list with no shell
    // between, so empty strings and leading spaces, as in the validation rows, arrive unchanged.
    // An empty workingDirectory means the shared one.
    Run run(const QString& program, const QStringList& arguments, const QString& workingDirectory = {})
    {
        QProcess process;
        // The environment is inherited except for the display variables. QT_QPA_PLATFORM goes as
        // well, because a value such as offscreen would let the window start without a display and
        // windowWithoutDisplay() would no longer test anything.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
        // Relative names in the arguments, such as crc_0a5f.hex or d.hex, are resolved against
        // this directory.
        process.setWorkingDirectory(workingDirectory.isEmpty() ? work.path() : workingDirectory);
        process.start(program, arguments);
        Run result;
        // QProcess keeps collecting both output streams while it waits, so a long output cannot
        // fill a pipe and stall the program.
        if (!process.waitForFinished(kRunLimitMs)) {
            process.kill();
            // Waits again after the kill so that the process has ended before the QProcess object
            // is destroyed. Output collected so far is dropped, and the result keeps its -1.
            process.waitForFinished();
            return result;
        }
        // exitCode() only has a meaning after a normal exit, so a crash gets a value of its own.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Runs the installed copy in the shared working directory; tests that need another binary or
    // directory call run() directly.
    Run vexlo(const QStringList& arguments) { return run(installed.filePath("Vexlo"), arguments); }

    // Every run that scans the plastic folder says first why Broken.flash is not used.
    QString scannedPlastic(const QString& lines) const
    {
        // Plastic is the package used when -p is not given, so most rows that get as far as
        // looking up a loader need this prefix. The path is part of the message and differs from
        // run to run, which is why it is put together here.
        return "MESSAGE: Описание загрузчика " + installed.filePath("flashloaders_plastic/Broken.flash") +
               " не используется: не удалось открыть образ загрузчика\n" + lines;
    }

private slots:
    // Builds the fixtures once. If a check in here fails, QtTest runs none of the tests.
    void initTestCase()
    {
        // The binary is copied, not started in place, because it looks for the loader folders
        // beside itself: one copy gets folders with known contents, the other gets none.
        for (QTemporaryDir* dir : {&installed, &bare})
            QVERIFY(QFile::copy(QStringLiteral(VEXLO_BINARY), dir->filePath("Vexlo")));
        const QString plastic = installed.filePath("flashloaders_plastic");
        const QString ceramic = installed.filePath("flashloaders_ceramic");
        QVERIFY(QDir().mkpath(plastic) && QDir().mkpath(ceramic));
        // The content is not an ELF image. That is enough for a description to be listed, but an
        // erase that gets as far as opening the loader is refused.
        for (const QString& dir : {plastic, ceramic})
            writeFile(dir + "/loader.elf", "image");
        // LoaderB is written before LoaderA while the expected listing has A first, so a listing
        // in order of creation would not pass.
        writeFile(plastic + "/LoaderB.flash", description("B"));
        writeFile(plastic + "/LoaderA.flash", description("A"));
        // The image named here does not exist in the folder, which makes the program reject the
        // description with the line that scannedPlastic() expects.
        writeFile(plastic + "/Broken.flash", "<flash_device><exe>missing.elf</exe></flash_device>");
        // Only the ceramic folder has LoaderC and only the plastic one has LoaderA, so a listing
        // shows which folder was searched.
        writeFile(ceramic + "/LoaderC.flash", description("C"));
        // Copied so that the "relative path" row can name it without a directory.
        QVERIFY(QFile::copy(fixture("crc_0a5f.hex"), work.filePath("crc_0a5f.hex")));
        // The same three bytes are expected to give CRC 0x9DD6 whether they come from this raw
        // file, abc.hex or abc.s37.
        writeFile(work.filePath("abc.bin"), "abc");
    }

    // The empty standard error also shows that the plastic folder was not scanned, as Broken.flash
    // would have left a message there.
    void version()
    {
        const Run result = vexlo({"--version"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("Vexlo 2.0.0\n"));
        QCOMPARE(result.err, QString());
    }

    void help()
    {
        const Run result = vexlo({"--help"});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.startsWith("Usage: "));
        QVERIFY(result.out.contains("\n\nVexlo 2.0.0\n"));
        // Looks for each option with its short form and value name as one piece of text, so
        // renaming a value name fails here too. The order and the descriptions of the options are
        // left open.
        for (const char* option : {"-p, --package <package>", "-l, --loader <name>", "-c, --command <command>",
                                   "-i, --input <path>", "-e, --extra <string>", "-o, --output <path>",
                                   "-a, --addr <address>", "-s, --size <bytes>", "-t, --timeout <ms>", "--no-skip",
                                   "-d, --debug", "--list", "--serial <serials>", "--all", "--json", "--format <form>"})
            QVERIFY2(result.out.contains(QString::fromLatin1(option)), option);
        QVERIFY(result.out.endsWith("\n\n" + kExamples));
        QCOMPARE(result.err, QString());
    }

    void examplesWhenOnlyOneOfLoaderAndCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("loader alone") << QStringList{"-l", "LoaderA"};
        QTest::newRow("command alone") << QStringList{"--command", "erase"};
    }
    // Comparing the whole of standard error rules out any scan message: the examples come before
    // the loader folder is read.
    void examplesWhenOnlyOneOfLoaderAndCommand()
    {
        QFETCH(QStringList, arguments);
        const Run result = vexlo(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err, kExamples);
        QCOMPARE(result.out, QString());
    }

    void parseErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("missing value") << QStringList{"-c", "erase", "-l"} << "Missing value after '-l'.";
    }
    // A command line that cannot be parsed gets the error, a blank line and the usage, but not the
    // examples. The usage text is long, so only its start is compared.
    void parseErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const Run result = vexlo(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.startsWith(error + "\n\nUsage: "), qPrintable(result.err));
        QVERIFY(!result.err.contains("Examples:"));
    }

    // Each validation failure is one line on standard error and exit code 2.
    void validation_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The whole expected standard error without its last newline. Rows without
        // scannedPlastic() or a listing also pin the order of checks: they must fail before the
        // loader folder is scanned.
        QTest::addColumn<QString>("line");
        // An option given with an empty value counts as given, so it leads to this error and not
        // to the examples.
        QTest::newRow("empty loader") << QStringList{"-l", "", "-c", "erase"} << "ERROR: --loader not specified";
        QTest::newRow("empty command") << QStringList{"-l", "LoaderA", "-c", ""}
                                       << "ERROR: --command not specified (program|verify|erase|read)";
        // The message shows the lower-cased command, unlike the package name further down, which
        // is repeated as it was typed.
        QTest::newRow("unknown command, lower-cased")
            << QStringList{"-l", "LoaderA", "-c", "FLASH"}
            << "ERROR: unknown command --command=flash (allowed: program|verify|erase|read)";
        QTest::newRow("program without input")
            << QStringList{"-l", "LoaderA", "-c", "program"} << "ERROR: --input is required for program/verify";
        QTest::newRow("verify without input")
            << QStringList{"-l", "LoaderA", "-c", "Verify"} << "ERROR: --input is required for program/verify";
        QTest::newRow("read without output") << QStringList{"-l", "LoaderA", "-c", "read", "-a", "0", "-s", "16"}
                                             << "ERROR: --output is required for read";
        QTest::newRow("read without size") << QStringList{"-l", "LoaderA", "-c", "read", "-o", "d.hex", "-a", "0"}
                                           << "ERROR: --addr and --size go together for read (without both: the "
                                              "whole main flash)";
        QTest::newRow("erase without address") << QStringList{"-l", "LoaderA", "-c", "erase", "-s", "4K"}
                                               << "ERROR: --addr and --size go together for erase (without both: the "
                                                  "whole chip)";
        // The suffix is recognised in capitals too. No firmware.BIN exists in the working
        // directory, so the address is demanded before the file is opened.
        QTest::newRow("raw binary without its address")
            << QStringList{"-l", "LoaderA", "-c", "program", "-i", "firmware.BIN"}
            << "ERROR: -a/--addr is required for a raw binary input (.bin): the address its first byte loads at";
        // The named form wins over the .img suffix and is accepted in any case.
        QTest::newRow("named raw binary without its address")
            << QStringList{"-l", "LoaderA", "-c", "verify", "-i", "firmware.img", "--format", "BIN"}
            << "ERROR: -a/--addr is required for a raw binary input (.bin): the address its first byte loads at";
        QTest::newRow("unknown format") << QStringList{"-l", "LoaderA", "-c",       "program",
                                                       "-i", "x.hex",   "--format", "ihex"}
                                        << "ERROR: unknown --format=ihex (allowed: hex|elf|bin|srec)";
        // Here too the named form wins: the .hex suffix of the output would be fine for a read.
        QTest::newRow("read to ELF") << QStringList{"-l", "LoaderA", "-c", "read", "-o", "d.hex", "--format", "elf"}
                                     << "ERROR: --format=elf cannot be written by read (allowed: hex|bin|srec)";
        // Loader names are matched with their case, unlike commands and packages. Broken is left
        // out of the listing because its description was rejected.
        QTest::newRow("loader in other case")
            << QStringList{"-l", "loadera", "-c", "erase"}
            << scannedPlastic("Available loaders (package plastic):\n  LoaderA\n  LoaderB\n"
                              "ERROR: loader 'loadera' not found.");
        // The package is matched without regard to case but shown as typed. There is no scan
        // message, since the ceramic folder has no broken description.
        QTest::newRow("ceramic in capitals")
            << QStringList{"-p", "CERAMIC", "-l", "LoaderA", "-c", "erase"}
            << "Available loaders (package CERAMIC):\n  LoaderC\nERROR: loader 'LoaderA' not found.";
        QTest::newRow("unknown package") << QStringList{"-p", "metal", "-l", "LoaderA", "-c", "erase"}
                                         << "ERROR: unknown package --package=metal (allowed: plastic|ceramic)";
        const QString timeoutRule = " (whole milliseconds from 1 to 2147483647)";
        // 0 and 2147483648 lie just outside the range on either side, 2147483647 being the largest
        // signed 32-bit value. An empty value is an error and does not fall back to a default.
        for (const char* timeout : {"abc", "99999999999999", "-5", "0", "2147483648", "1.5", ""})
            QTest::newRow(qPrintable(QStringLiteral("timeout '%1'").arg(timeout)))
                << QStringList{"-l", "LoaderA", "-c", "erase", "-t", timeout}
                << "ERROR: invalid --timeout=" + QString::fromLatin1(timeout) + timeoutRule;
        // The address and size rows add to this base. Its output d.hex is the file that
        // validation() checks was not created.
        const QStringList read = {"-l", "LoaderA", "-c", "read", "-o", "d.hex"};
        // Covers a value of 33 bits, a sign, trailing and leading characters and a prefix without
        // digits. A parser that stops at the first bad character would accept 0x20000000x as
        // 0x20000000.
        for (const char* address : {"zz", "0x1FFFFFFFF", "-16", "0x20000000x", "0x", " 0x10"})
            QTest::newRow(qPrintable(QStringLiteral("address '%1'").arg(address)))
                << read + QStringList{"-a", address, "-s", "16"}
                << "ERROR: invalid --addr=" + QString::fromLatin1(address) +
                       " (a 32-bit hexadecimal address, 0x allowed)";
        // Three of these are exactly 2^32, one more than 32 bits can hold: 4294967296, 4194304K
        // (4194304 * 1024) and 4096M (4096 * 1048576). They catch a check made before the suffix
        // is multiplied in. 1A needs the 0x prefix, and 0x10K mixes hexadecimal with a suffix.
        for (const char* size :
             {"1A", "-1", "4294967296", "0x100000000", "16 bytes", "4194304K", "4096M", "0x10K", "1.5M"})
            QTest::newRow(qPrintable(QStringLiteral("size '%1'").arg(size)))
                << read + QStringList{"-a", "0", "-s", size}
                << "ERROR: invalid --size=" + QString::fromLatin1(size) +
                       " (bytes, decimal or 0x-prefixed hexadecimal, or decimal with K or M, up to 32 bits)";
        // The text channels' own options, refused before the probe is touched.
        for (const char* channel : {"32", "x", "-1", ""})
            QTest::newRow(qPrintable(QStringLiteral("rtt channel '%1'").arg(channel)))
                << QStringList{"-l", "LoaderA", "-c", "rtt", "--rtt-channel", channel}
                << scannedPlastic("ERROR: invalid --rtt-channel=" + QString::fromLatin1(channel) +
                                  " (an up-channel from 0 to 31)");
        // The address is checked before the loader folder is scanned, so the scan message is
        // absent here, while the channel rows above expect it.
        QTest::newRow("rtt address") << QStringList{"-l", "LoaderA", "-c", "RTT", "-a", "0x2000zz"}
                                     << "ERROR: invalid --addr=0x2000zz (a 32-bit hexadecimal address, 0x allowed)";
        QTest::newRow("rtt input missing")
            << QStringList{"-l", "LoaderA", "-c", "rtt", "-i", "missing.elf"}
            << scannedPlastic("ERROR: --input=missing.elf is no file (an ELF file with _SEGGER_RTT)");
        // Firmware files are opened only after the loader has been found, so the scan message
        // comes first in this row and the firmware rows after it.
        QTest::newRow("firmware file missing") << QStringList{"-l", "LoaderA", "-c", "program", "-i", "missing.hex"}
                                               << scannedPlastic("ERROR: Не удалось открыть файл!");
        QTest::newRow("firmware not ELF") << QStringList{"-l", "LoaderA", "-c", "program", "-i", fixture("README.md")}
                                          << scannedPlastic("ERROR: Не удалось открыть файл!");
        QTest::newRow("firmware checksum")
            << QStringList{"-l", "LoaderA", "-c", "verify", "-i", fixture("bad_checksum.hex")}
            << scannedPlastic("ERROR: Ошибка контрольной суммы в файле, строка 2");
        QTest::newRow("firmware cut short")
            << QStringList{"-l", "LoaderA", "-c", "program", "-i", fixture("no_eof.hex")}
            << scannedPlastic("ERROR: Ошибка в hex-файле: нет записи конца файла, файл может быть обрезан");
        QTest::newRow("firmware overlap")
            << QStringList{"-l", "LoaderA", "-c", "program", "-i", fixture("inside.hex")}
            << scannedPlastic("ERROR: Ошибка в hex-файле: пересечение данных по адресу 0x8000048");
        QTest::newRow("segment address record")
            << QStringList{"-l", "LoaderA", "-c", "program", "-i", fixture("type02.hex")}
            << scannedPlastic("ERROR: Ошибка в hex-файле: неподдерживаемый тип записи 02 в строке 1");
    }
    // Standard error is compared first, so that a failing row shows the message the program really
    // gave before anything else.
    void validation()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const Run result = vexlo(arguments);
        QCOMPARE(result.err, line + "\n");
        QCOMPARE(result.out, QString());
        QCOMPARE(result.exitCode, 2);
        // Matters for the read rows that name d.hex: a refused read must not leave even an empty
        // output file.
        QVERIFY(!QFile::exists(work.filePath("d.hex")));
    }

    // The bare copy has no loader folders at all, so the error names the folder instead of listing
    // loaders.
    void noDescriptions()
    {
        const Run result = run(bare.filePath("Vexlo"), {"-p", "ceramic", "-l", "LoaderC", "-c", "erase"});
        QCOMPARE(result.err,
                 QStringLiteral("ERROR: no .flash descriptions found in loader directory 'flashloaders_ceramic'\n"));
        QCOMPARE(result.exitCode, 2);
    }

    // The file is accepted with its CRC as an INFO line, whatever the probe then does; a missing
    // probe ends the command with its ERROR line and exit code 2, never a hang or an OK.
    void crcLineThenNoProbe_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The expected start of standard output. It is empty for the read rows, where left(0)
        // compares equal and leaves that output unchecked apart from the ban on OK.
        QTest::addColumn<QString>("info");
        QTest::newRow("program HEX") << QStringList{"-l", "LoaderA", "-c", "PROGRAM", "-i", fixture("abc.hex")}
                                     << "INFO: CRC файла=0x9DD6\n";
        QTest::newRow("verify HEX") << QStringList{"-l", "LoaderB", "-c", "verify", "-i", fixture("digits.hex")}
                                    << "INFO: CRC файла=0x31C3\n";
        // The CRC also checks the zero padding: it must be printed as 0x0A5F, not 0xA5F.
        QTest::newRow("relative path") << QStringList{"-l", "LoaderB", "-c", "verify", "-i", "crc_0a5f.hex"}
                                       << "INFO: CRC файла=0x0A5F\n";
        QTest::newRow("read") << QStringList{"-l",         "LoaderA", "-c", "read", "-a",
                                             "0x08000000", "-s",      "16", "-o",   "dump.hex"}
                              << "";
        // 4095K is 4193280 bytes, far more than the 0x8000 bytes of flash in the description. The
        // read still gets as far as looking for a probe, so its range is not held against the
        // flash before that.
        QTest::newRow("read, size in KB")
            << QStringList{"-l", "LoaderA", "-c", "read", "-a", "0x08000000", "-s", "4095K", "-o", "dump.bin"} << "";
        QTest::newRow("read of the whole flash") << QStringList{"-l", "LoaderA", "-c", "read", "-o", "dump.srec"} << "";
        QTest::newRow("raw binary at its address")
            << QStringList{"-l", "LoaderA", "-c", "program", "-i", "abc.bin", "-a", "0x08000000"}
            << "INFO: CRC файла=0x9DD6\n";
        QTest::newRow("S-records") << QStringList{"-l", "LoaderA", "-c", "verify", "-i", fixture("abc.s37")}
                                   << "INFO: CRC файла=0x9DD6\n";
    }
    // Passes only on a machine with no probe connected, because the last line must say that none
    // was found. Earlier lines on standard error, such as the scan message, are allowed.
    void crcLineThenNoProbe()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, info);
        const Run result = vexlo(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out.left(info.size()), info);
        QVERIFY(!result.out.contains("OK: "));
        QVERIFY2(result.err.split('\n', Qt::SkipEmptyParts).last() == "ERROR: Программатор не найден",
                 qPrintable(result.err));
    }

    // An erase whose loader image is missing is refused before the probe is needed: exit code 1.
    void eraseWithoutLoaderImage()
    {
        // Exit code 1 sets a task that was refused apart from bad arguments or an absent probe,
        // which give 2.
        const Run result = vexlo({"-l", "LoaderA", "-c", "erase"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.endsWith("ERROR: Не удалось открыть файл загрузчика\n"), qPrintable(result.err));
    }

    // A range of an erase is checked against the loader's main flash before anything starts.
    void eraseRangeRefusals_data()
    {
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QString>("line");
        // 512 bytes from 0x08007F00 end at 0x08007F00 + 0x200 - 1 = 0x080080FF, which is 0x100
        // bytes past the last flash address.
        QTest::newRow("beyond the flash") << QStringList{"-a", "0x08007F00", "-s", "512"}
                                          << "ERROR: Не удалось начать: диапазон 0x08007F00–0x080080FF не лежит во "
                                             "Flash-памяти 0x08000000–0x08007FFF";
        // The range starts one byte below the flash and ends on its first byte, so a check of the
        // end alone would let it through.
        QTest::newRow("below the flash") << QStringList{"-a", "0x07FFFFFF", "-s", "2"}
                                         << "ERROR: Не удалось начать: диапазон 0x07FFFFFF–0x08000000 не лежит во "
                                            "Flash-памяти 0x08000000–0x08007FFF";
        // A size of zero has a message of its own; no last address could be worked out for it.
        QTest::newRow("empty") << QStringList{"-a", "0x08000000", "-s", "0"}
                               << "ERROR: Размер должен быть больше нуля!";
        // A range that fits gets as far as the loader image, which this fixture does not have.
        QTest::newRow("inside") << QStringList{"-a", "0x08001000", "-s", "4K"}
                                << "ERROR: Не удалось открыть файл загрузчика";
    }
    // Only the end of standard error is compared, since the scan message comes before it. The row
    // "inside" shows that a valid range passes this check and fails at the next step.
    void eraseRangeRefusals()
    {
        QFETCH(QStringList, range);
        QFETCH(QString, line);
        const Run result = vexlo(QStringList{"-l", "LoaderA", "-c", "erase"} + range);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.endsWith(line + "\n"), qPrintable(result.err));
    }

    // The segments hold "123" and "456789" with a gap of 0xFD bytes between them. 0x31C3 is the
    // CRC-16/XMODEM check value of "123456789", so the CRC runs over the segment data in address
    // order and leaves the gap out.
    void elfCrcLine()
    {
        elftest::Image elf;
        elf.segments = {{elftest::kPtLoad, 0x08000000, 0x08000000, QByteArray("123"), 0},
                        {elftest::kPtLoad, 0x08000100, 0x08000100, QByteArray("456789"), 0}};
        writeFile(work.filePath("firmware.elf"), elf.build());
        const Run result = vexlo({"-l", "LoaderA", "-c", "program", "-i", "firmware.elf"});
        QVERIFY2(result.out.startsWith("INFO: CRC файла=0x31C3\n"), qPrintable(result.out));
        // The file was accepted, but with no probe connected the command still ends with 2.
        QCOMPARE(result.exitCode, 2);
    }

    // With "debug" the log goes to logFile.txt in the working directory and none of it to the
    // console; without it nothing is logged anywhere.
    void debugLog()
    {
        // A directory of its own, so that no log from another run can be mistaken for one written
        // here.
        QTemporaryDir cwd;
        Run result = run(installed.filePath("Vexlo"), {"-l", "LoaderA", "-c", "erase"}, cwd.path());
        QVERIFY(!QFile::exists(cwd.filePath("logFile.txt")));
        // Kept to show below that turning the log on changes nothing on standard error.
        const QString quietErr = result.err;

        // The old content must be gone after the next run: the log is started afresh, not appended
        // to.
        writeFile(cwd.filePath("logFile.txt"), "left from an earlier run\n");
        result = run(installed.filePath("Vexlo"), {"-d", "-l", "LoaderA", "-c", "erase"}, cwd.path());
        QCOMPARE(result.err, quietErr);
        QFile log(cwd.filePath("logFile.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.contains("left from an earlier run"));
        // indexOf() with a regular expression looks for a list entry that matches and gives -1
        // when there is none.
        QVERIFY(lines.indexOf(QRegularExpression(
                    "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} DBG : Emit name = LoaderA$")) >= 0);
        // The level is padded to four characters, hence the space after the three letters. As
        // every line is checked, a logged message that contained a line break would fail on its
        // second line.
        const QRegularExpression format(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (DBG |WRN |CRT |FTL |INF ): ");
        for (const QString& line : lines)
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    }

    // The descriptions the build puts beside the program are all accepted, in both packages.
    void shippedDescriptionsAreListed_data()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("plastic") << "plastic";
        QTest::newRow("ceramic") << "ceramic";
    }
    void shippedDescriptionsAreListed()
    {
        QFETCH(QString, package);
        // Uses the binary where the build put it, not the installed copy, because the real
        // descriptions lie beside that one.
        const QFileInfo program(QStringLiteral(VEXLO_BINARY));
        const QDir folder(program.absolutePath() + "/flashloaders_" + package);
        // The order must be the one in which the program lists its loaders, as the whole listing
        // is compared.
        const QStringList descriptions = folder.entryList({"*.flash"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        // A folder that does not exist also gives an empty list, so such a build skips the test.
        if (descriptions.isEmpty())
            QSKIP("no loader descriptions in this build");
        QString listing = "Available loaders (package " + package + "):\n";
        for (const QString& file : descriptions)
            listing += "  " + file.section('.', 0, 0) + "\n";
        // A loader name that is not expected to exist makes the program print its listing. Since
        // the whole of standard error is compared, a rejected description would fail the test
        // through its message line.
        listing += "ERROR: loader 'None' not found.\n";
        const Run result = run(program.absoluteFilePath(), {"-p", package, "-l", "None", "-c", "erase"});
        QCOMPARE(result.err, listing);
        QCOMPARE(result.exitCode, 2);
    }

    // Ctrl+C or a termination signal in the middle of a long read on the virtual probe stops the
    // task and ends the run with an interruption, never an OK; a second signal changes nothing.
    // The read is the whole flash (a read through the loader stays inside it), on a probe paced
    // far below a real one: the read outlasts the signals however fast the machine.
    void signalStopsARunningCommand_data()
    {
        // Signal names separated by spaces, which the shell loop in the script sends one after
        // another.
        QTest::addColumn<QString>("stops");
        QTest::newRow("SIGINT") << "INT";
        QTest::newRow("SIGTERM twice") << "TERM TERM";
    }
    void signalStopsARunningCommand()
    {
        QFETCH(QString, stops);
        const QString build = QFileInfo(QStringLiteral(VEXLO_BINARY)).absolutePath();
        if (!QFile::exists(build + "/sim/vexlo-sim") ||
            !QFile::exists(build + "/flashloaders_plastic/FlashAzurin.flash"))
            QSKIP("no virtual probe or loaders in this build");
        // sh takes the two arguments after the script as $0, the program, and $1, the output file.
        // The program runs in the background so that the script can signal it once the read is
        // under way, and the final wait makes its exit code the script's own. Errors of kill are
        // dropped because the program may be gone before the second signal. A non-interactive
        // shell starts background commands with SIGINT ignored, so the SIGINT row needs the
        // program to install its own handler.
        const QString script =
            QStringLiteral("\"$0\" -l FlashAzurin -c read -a 0 -s 65536 -o \"$1\" & pid=$!; sleep 1; "
                           "for s in %1; do kill -$s $pid 2>/dev/null; sleep 0.2; done; wait $pid")
                .arg(stops);
        const Run result =
            run(QStringLiteral(WITH_SIM), {"--build", build, "--target", "azurin", "--pace-us", "50000", "--", "sh",
                                           "-c", script, QStringLiteral(VEXLO_BINARY), work.filePath("huge.hex")});
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.endsWith("ERROR: command interrupted; nothing saved\n"), qPrintable(result.err));
        QVERIFY(!result.out.contains("OK: "));
        // An interrupted read must not leave a partial file that could be taken for a full dump.
        QVERIFY(!QFile::exists(work.filePath("huge.hex")));
    }

    // No display and no loader/command: the window cannot be shown, and the program says so
    // instead of aborting.
    void windowWithoutDisplay()
    {
        // Without arguments the program goes for its window. An abort would come back from run()
        // as -2, so 255 shows that it ended in an orderly way.
        const Run result = vexlo({});
        QCOMPARE(result.exitCode, 255);
        QVERIFY(result.err.startsWith("ERROR: no display"));
    }
};

// The guiless main creates only a QCoreApplication, so the test program needs no display either.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
