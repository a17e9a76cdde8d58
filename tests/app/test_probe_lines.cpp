// The choice of probes from --serial, --all and what is attached, and the output lines in their
// text and JSON forms.

#include <QtTest>

#include "app/multi_probe_run.h"
#include "app/output_lines.h"
#include "base/shown_name.h"
#include "app/probe_choice.h"

// Qt Test pairs a slot with the slot of the same name plus `_data` and runs it once per row of
// that table. QFETCH finds a column by its name, so a column string and the fetched variable must
// stay spelled alike and of the same type.
class TestProbeLines : public QObject
{
    Q_OBJECT
private slots:
    void choice_data()
    {
        // The first three columns go into chooseProbes, the last three are what it must answer.
        // Values in a row are matched to columns by position, so a new column needs a new value in
        // every row.
        QTest::addColumn<QString>("serialOption");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("attached");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("refusal");
        const QStringList three{"A1", "B2", "C3"};
        // With one probe attached the choice leaves the serial list empty and does not fill in A1.
        QTest::newRow("one attached, none named")
            << QString() << false << QStringList{"A1"} << QStringList() << false << "";
        // Nothing attached is no refusal as long as neither option is given; the answer equals
        // that for a single probe. With --all the same state is refused, as a later row shows.
        QTest::newRow("none attached, none named")
            << QString() << false << QStringList() << QStringList() << false << "";
        // For rows with a refusal the serials and the flag only fill their columns: choice() does
        // not compare them.
        QTest::newRow("several, none named")
            << QString() << false << three << QStringList() << false
            << "ERROR: several probes attached (A1, B2, C3): choose one with --serial, or use --all";
        QTest::newRow("one named") << "B2" << false << three << QStringList{"B2"} << false << "";
        // Blanks are trimmed and the second C3 is dropped. The order is that of the first mention,
        // C3 then A1, not the attached order.
        QTest::newRow("several named, twice, blanks")
            << " C3, A1,C3 " << false << three << QStringList{"C3", "A1"} << true << "";
        // One unknown serial refuses the whole list, although A1 is attached.
        QTest::newRow("an unknown one") << "A1,Z9" << false << three << QStringList() << false
                                        << "ERROR: probe Z9 not found; probes attached: A1, B2, C3";
        QTest::newRow("unknown, none attached") << "Z9" << false << QStringList() << QStringList() << false
                                                << "ERROR: probe Z9 not found; no probe attached";
        // "A" begins A1, yet serials are compared whole.
        QTest::newRow("prefix is no match") << "A" << false << three << QStringList() << false
                                            << "ERROR: probe A not found; probes attached: A1, B2, C3";
        QTest::newRow("all") << QString() << true << three << three << true << "";
        // --all sets the flag even for a single probe, while one serial named through --serial
        // leaves it false.
        QTest::newRow("all of one") << QString() << true << QStringList{"A1"} << QStringList{"A1"} << true << "";
        QTest::newRow("all of none") << QString() << true << QStringList() << QStringList() << true
                                     << "ERROR: Программатор не найден";
        QTest::newRow("all and named") << "A1" << true << three << QStringList() << false
                                       << "ERROR: --serial and --all exclude each other";
        // The option holds text here, but no serial remains after splitting and trimming. It is
        // refused instead of being treated like an option that was not given.
        QTest::newRow("an empty list") << " , " << false << three << QStringList() << false
                                       << "ERROR: --serial names no probe";
    }
    void choice()
    {
        QFETCH(QString, serialOption);
        QFETCH(bool, all);
        QFETCH(QStringList, attached);
        QFETCH(QStringList, serials);
        QFETCH(bool, several);
        QFETCH(QString, refusal);
        const ProbeChoice choice = chooseProbes(serialOption, all, attached);
        QCOMPARE(choice.refusal, refusal);
        // After a refusal only its text counts, so chooseProbes is free in what it leaves in the
        // other fields.
        if (refusal.isEmpty()) {
            QCOMPARE(choice.serials, serials);
            QCOMPARE(choice.several, several);
        }
    }

    void lines_data()
    {
        // `line` and `serial` are the input, `json` and `text` the two expected forms. The JSON is
        // compared as text, so its keys must come in alphabetical order, without spaces.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        // An empty serial leaves no "serial" key in the JSON and no brackets in the text. The
        // percentage becomes a number of its own and is cut from the JSON text.
        QTest::newRow("progress") << "PROGRESS: 40% Запись"
                                  << ""
                                  << "{\"kind\":\"progress\",\"percent\":40,\"text\":\"Запись\"}"
                                  << "PROGRESS: 40% Запись";
        // The serial stands before the tag in PROGRESS and INFO lines but after it in OK and ERROR
        // lines, so a result line still begins with its tag.
        QTest::newRow("progress of a probe")
            << "PROGRESS: 100% Готово"
            << "A1"
            << "{\"kind\":\"progress\",\"percent\":100,\"serial\":\"A1\",\"text\":\"Готово\"}"
            << "[A1] PROGRESS: 100% Готово";
        QTest::newRow("info") << "INFO: CRC файла=0x9DD6"
                              << "A1"
                              << "{\"kind\":\"info\",\"serial\":\"A1\",\"text\":\"CRC файла=0x9DD6\"}"
                              << "[A1] INFO: CRC файла=0x9DD6";
        QTest::newRow("message") << "MESSAGE: a \"quoted\" note"
                                 << ""
                                 << "{\"kind\":\"message\",\"text\":\"a \\\"quoted\\\" note\"}"
                                 << "MESSAGE: a \"quoted\" note";
        QTest::newRow("ok of a probe") << "OK: ПО успешно загружено"
                                       << "B2"
                                       << "{\"kind\":\"ok\",\"serial\":\"B2\",\"text\":\"ПО успешно загружено\"}"
                                       << "OK: [B2] ПО успешно загружено";
        QTest::newRow("error of a probe") << "ERROR: command interrupted"
                                          << "B2"
                                          << "{\"kind\":\"error\",\"serial\":\"B2\",\"text\":\"command interrupted\"}"
                                          << "ERROR: [B2] command interrupted";
        // PROBE is not one of the known tags, so the whole line becomes the text of an info line.
        // Its printed form therefore gains "INFO: " and differs from the input.
        QTest::newRow("untagged") << "PROBE: A1 103 Sim Vexlo Probe"
                                  << ""
                                  << "{\"kind\":\"info\",\"text\":\"PROBE: A1 103 Sim Vexlo Probe\"}"
                                  << "INFO: PROBE: A1 103 Sim Vexlo Probe";
    }
    void lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, serial);
        QFETCH(QString, json);
        QFETCH(QString, text);
        OutputLine parsed = parseOutputLine(line);
        // The plain line carries no serial, so it is set after parsing, before either form is
        // made.
        parsed.serial = serial;
        QCOMPARE(QString::fromUtf8(outputLineJson(parsed)), json);
        QCOMPARE(outputLineText(parsed), text);
        // The way back: JSON read into a fresh OutputLine must give the same JSON again, which
        // covers kind, percentage, serial and text together.
        OutputLine back;
        QVERIFY(outputLineFromJson(json.toUtf8(), back));
        QCOMPARE(outputLineJson(back), outputLineJson(parsed));
    }

    // A probe's serial in a file name keeps letters, digits, '-', '_' and '.'; every other
    // character, and a dot next to another, becomes '_': the name never leaves its folder.
    void serialInFileNames_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "VSIM0001"
                               << "VSIM0001";
        QTest::newRow("kept characters") << "A-1_b.2"
                                         << "A-1_b.2";
        // Two neighbouring dots and the slash each turn into one underscore, giving three before
        // the x.
        QTest::newRow("parent folder") << "../x"
                                       << "___x";
        QTest::newRow("dots") << "..."
                              << "___";
        // A dot without a dot beside it is kept, even when it is the whole name.
        QTest::newRow("one dot") << "."
                                 << ".";
        QTest::newRow("separators") << "a/b\\c:d"
                                    << "a_b_c_d";
        // The literal is split because a hexadecimal escape takes in every hex digit that follows:
        // joined, \x01 and c would be read as the single character 0x1C.
        QTest::newRow("control characters") << "a\nb\x01"
                                               "c\x7F"
                                            << "a_b_c_";
        // Only ASCII letters are kept; four Cyrillic letters give four underscores.
        QTest::newRow("letters of other scripts") << QStringLiteral("Зонд") << "____";
    }
    void serialInFileNames()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QCOMPARE(fileNameSerial(serial), name);
    }

    // Names from outside in a line: control characters escaped, nothing else changed.
    void shownNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("/tmp/Сохранено/dump.hex")
                               << QStringLiteral("/tmp/Сохранено/dump.hex");
        // Printed raw, the line feed would make the rest of the name look like a result line of
        // its own.
        QTest::newRow("line feed") << "x\nOK: y"
                                   << "x\\nOK: y";
        QTest::newRow("return and tab") << "a\rb\tc"
                                        << "a\\rb\\tc";
        QTest::newRow("escape and delete") << "a\x1B[2Kb\x7F"
                                           << "a\\x1B[2Kb\\x7F";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                        << "a\\u2028b";
        // Backslashes are not doubled, so a Windows path reads as it was typed.
        QTest::newRow("backslashes stay") << "C:\\dir\\f.hex"
                                          << "C:\\dir\\f.hex";
    }
    void shownNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(shownName(name), shown);
        // The name is passed as the line's serial: outputLineText must escape it itself, without
        // the caller having called shownName.
        QCOMPARE(outputLineText({outputkind::kOk, -1, "Сохранено", name}), "OK: [" + shown + "] Сохранено");
    }

    void notALine()
    {
        OutputLine line;
        // Empty input, an array in place of an object, a kind that does not exist, and an object
        // cut off before its end. The JSON is passed as the failure message to tell which one got
        // through.
        for (const char* json : {"", "[1]", "{\"kind\":\"shout\",\"text\":\"x\"}", "{\"kind\":\"ok\""})
            QVERIFY2(!outputLineFromJson(json, line), json);
    }
};

// No application object is created, so tests added here cannot rely on an event loop or the
// application's folder.
QTEST_APPLESS_MAIN(TestProbeLines)
#include "test_probe_lines.moc"
