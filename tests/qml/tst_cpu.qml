import QtQuick 2.15
import QtTest 1.15

// The CPU page: type groups and types, their input rules, the CONTROL selector, the connect
// button without a target.
WindowTestCase {
    name: "Cpu"

    function selectType(w, group, type) {
        var groups = find(w, "typeBox")
        groups.currentIndex = groups.find(group)
        var types = find(w, "type2Box")
        for (var i = 0; i < types.count; ++i) {
            if (types.textAt(i) === type) {
                types.currentIndex = i
                return
            }
        }
        fail("no type " + type + " in group " + group)
    }

    function test_typeSwitch_data() {
        return [
            { tag: "8 bit", group: "HEX", type: "8 bit", text: "0x12", size: 1 },
            { tag: "32 bit", group: "HEX", type: "32 bit", text: "0x12345678", size: 4 },
            { tag: "uint16", group: "DEC", type: "uint16", text: "0", size: 2 },
            { tag: "int16", group: "DEC", type: "int16", text: "-1", size: 2 },
            { tag: "float", group: "DEC", type: "float", text: "1.23e+1", size: 4 },
            { tag: "double", group: "DEC", type: "double", text: "1.23e+1", size: 8 },
            { tag: "bin 16", group: "BIN", type: "bin 16", text: "0b0000000000000000", size: 2 },
        ]
    }

    function test_typeSwitch(row) {
        var w = openWindow()
        selectType(w, row.group, row.type)
        compare(find(w, "adrDataVal").text, row.text)
        compare(find(w, "cpuPage").typeSize, row.size)
        compare(find(w, "cpuPage").typeName, row.type)
    }

    function test_groupLists() {
        var w = openWindow()
        var groups = find(w, "typeBox")
        var types = find(w, "type2Box")
        var expected = { "HEX": ["8 bit", "16 bit", "32 bit"],
                         "DEC": ["uint8", "uint16", "uint32", "int8", "int16", "int32", "float", "double"],
                         "BIN": ["bin 8", "bin 16", "bin 32"] }
        for (var g = 0; g < groups.count; ++g) {
            groups.currentIndex = g
            var names = []
            for (var i = 0; i < types.count; ++i)
                names.push(types.textAt(i))
            compare(names, expected[groups.textAt(g)], groups.textAt(g))
        }
    }

    // Whether a whole text satisfies the data field's rule for a type.
    function test_dataRules_data() {
        return [
            { tag: "8 bit 0x1 incomplete", type: "8 bit", group: "HEX", text: "0x1", ok: false },
            { tag: "8 bit 0xAB", type: "8 bit", group: "HEX", text: "0xAB", ok: true },
            { tag: "16 bit 0x12345", type: "16 bit", group: "HEX", text: "0x12345", ok: false },
            { tag: "uint8 256", type: "uint8", group: "DEC", text: "256", ok: false },
            { tag: "int8 -128", type: "int8", group: "DEC", text: "-128", ok: true },
            { tag: "int8 -129", type: "int8", group: "DEC", text: "-129", ok: false },
            { tag: "uint32 max", type: "uint32", group: "DEC", text: "4294967295", ok: true },
            { tag: "uint32 over", type: "uint32", group: "DEC", text: "4294967296", ok: false },
            { tag: "uint32 decimals", type: "uint32", group: "DEC", text: "1.5", ok: false },
            { tag: "int32 min", type: "int32", group: "DEC", text: "-2147483648", ok: true },
            { tag: "float 1.5e+39", type: "float", group: "DEC", text: "1.5e+39", ok: false },
            { tag: "double 1.5e+39", type: "double", group: "DEC", text: "1.5e+39", ok: true },
            { tag: "float 2.5E-7", type: "float", group: "DEC", text: "2.5E-7", ok: true },
            { tag: "double 2.5E-7", type: "double", group: "DEC", text: "2.5E-7", ok: true },
            { tag: "float 3.4e+38", type: "float", group: "DEC", text: "3.4e+38", ok: true },
            { tag: "float no exponent sign", type: "float", group: "DEC", text: "1e5", ok: false },
            { tag: "float nine decimals", type: "float", group: "DEC", text: "1.123456789", ok: false },
            { tag: "double 1e+308", type: "double", group: "DEC", text: "1e+308", ok: true },
            { tag: "double 1e+309", type: "double", group: "DEC", text: "1e+309", ok: false },
            { tag: "bin 8 full", type: "bin 8", group: "BIN", text: "0b10000001", ok: true },
            { tag: "bin 8 digit 2", type: "bin 8", group: "BIN", text: "0b10000002", ok: false },
            { tag: "bin 8 short", type: "bin 8", group: "BIN", text: "0b1000000", ok: false },
        ]
    }

    function test_dataRules(row) {
        var w = openWindow()
        selectType(w, row.group, row.type)
        var field = find(w, "adrDataVal")
        field.text = row.text
        compare(field.acceptableInput, row.ok)
    }

    function test_addressAndSizeRules() {
        var w = openWindow()
        var adr = find(w, "adrVal")
        adr.text = "0x2000000"
        compare(adr.acceptableInput, false)
        adr.text = "0x2000000f"
        compare(adr.acceptableInput, true)
        var size = find(w, "dataSize")
        size.text = "0"
        compare(size.acceptableInput, false)
        size.text = "1048576"
        compare(size.acceptableInput, true)
        size.text = "1048577"
        compare(size.acceptableInput, false)
        compare(find(w, "cpuPage").toU32("0x20000000"), 536870912)
        compare(find(w, "cpuPage").toU32("32768"), 32768)
        compare(find(w, "cpuPage").toU32("zz"), 0)
    }

    function test_controlRegisterSelector() {
        var w = openWindow()
        var page = find(w, "cpuPage")
        var regs = find(w, "cpuRegsBox")
        compare(regs.count, 20)
        compare(regs.textAt(19), "CONTROL")
        for (var i = 0; i < 19; ++i)
            compare(page.registerSelector(i), i)
        compare(page.registerSelector(19), 20)
    }

    // Without a target the connect fails: the button keeps "Подключить" and the memory stays off.
    function test_connectWithoutTarget() {
        var w = openWindow()
        var button = find(w, "connectButton")
        compare(button.text, "Подключить")
        mouseClick(button)
        compare(core.isConnected(), false)
        compare(button.text, "Подключить")
        compare(find(w, "cpuPage").connected, false)
        compare(find(w, "readMemButton").enabled, false)
        compare(find(w, "typeBox").enabled, true, "the type lists stay usable")
    }
}
