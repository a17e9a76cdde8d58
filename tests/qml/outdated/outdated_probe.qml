import QtQuick 2.15
import QtTest 1.15
import ".."

// A probe with firmware older than the stable image: the update is offered at once; it runs as a
// task while the window goes on answering.
WindowTestCase {
    name: "OutdatedProbe"

    readonly property int updateMs: 60000

    function test_updatePromptOpensWithTheWindow() {
        verify(core.isNeedFirmwareUpdate())
        var w = openWindow()
        var prompt = find(w, "outdatedDialog")
        compare(prompt.visible, true)
        compare(prompt.title, "Vexlo")
        compare(prompt.text, "Версия ПО программатора устарела. Обновить до стабильной версии 1.0.3?\n"
                             + "Не отключайте устройство во время обновления.")
        compare(find(prompt.contentItem, "yesButton").text, "Да")
        compare(find(prompt.contentItem, "noButton").text, "Нет")
        compare(find(prompt.contentItem, "noButton").focus, true, "the keyboard starts on No")
        click(find(prompt.contentItem, "noButton"))
        compare(prompt.visible, false)
        compare(find(w, "versionText").text, core.getProgrammerVersion())
        compare(core.isBusy(), false)
    }

    // The update menu and its question follow the window's theme.
    function test_updateMenuConfirmation_data() {
        return [ { tag: "dark", dark: true, surface: "#242830", text: "#e8eaed" },
                 { tag: "light", dark: false, surface: "#f0f0f0", text: "#000000" } ]
    }

    function test_updateMenuConfirmation(row) {
        var w = openWindow()
        find(w, "outdatedDialog").close()
        click(find(w, row.dark ? "darkButton" : "lightButton"))
        click(find(w, "versionArea"))
        var menu = find(w, "updateMenu")
        tryCompare(menu, "opened", true)
        compare(String(menu.background.color), row.dark ? "#2e333d" : "#ffffff")
        click(menu.itemAt(1))
        var confirm = find(w, "updateDialog")
        tryCompare(confirm, "opened", true)
        compare(confirm.text, "Обновить ПО программатора до v2.0.0 (BETA)?\nНе отключайте устройство во время обновления.")
        compare(confirm.resource, ":/firmware/firmware_beta.bin")
        compare(String(confirm.background.color), row.surface)
        compare(String(find(w, "confirmText").color), row.text)
        click(find(confirm.contentItem, "noButton"))
        compare(confirm.visible, false)
        compare(core.isBusy(), false)
    }

    // No click that lands on Yes as the dialog appears can answer it: only a separate press made
    // after the dialog has been up for a while starts the flash of the probe.
    function test_yesNeedsADeliberateSecondClick() {
        var w = openWindow()
        var prompt = find(w, "outdatedDialog")
        prompt.close()
        w.confirmUpdate(w.stableResource, "v1.0.3 (STABLE)")
        var confirm = find(w, "updateDialog")
        tryCompare(confirm, "opened", true)
        var yes = find(confirm.contentItem, "yesButton")
        mousePress(yes)
        wait(confirm.armDelay + 100)
        mouseRelease(yes)
        compare(core.isBusy(), false, "a press made before the dialog was armed")
        compare(confirm.visible, true)
        click(find(confirm.contentItem, "noButton"))
    }

    function controlsThatReachTheProbe(w) {
        return ["writeButton", "verifyButton", "eraseButton", "readButton", "openFileButton", "flashLoadersBox",
                "package_flashloaders_ceramic", "swoStartButton", "connectButton", "resetButton",
                "versionArea", "refreshButton", "updateMenu"].map(function(name) { return find(w, name) })
    }

    // Yes in the prompt updates the probe to the stable image as a task: the progress moves, the
    // window answers within 100 ms throughout, every control that would reach for the probe is
    // off, and the version box follows at the end. (Tests run in name order: this one, which
    // leaves the probe up to date, comes last.)
    function test_zYesUpdatesTheProbeAsATask() {
        var w = openWindow()
        var page = find(w, "programPage")
        page.firmwareChosen("file://" + fixture.examplePath("itm_hello_azurin.hex"))
        verify(page.fileChoosed)
        var before = find(w, "versionText").text
        var percents = []
        var record = function(percent, text) { percents.push(percent) }
        core.qmlSetProgressBar.connect(record)

        var prompt = find(w, "outdatedDialog")
        compare(prompt.visible, true)
        wait(prompt.armDelay + 50)
        click(find(prompt.contentItem, "yesButton"))
        compare(core.isBusy(), true, "the update runs")
        var controls = controlsThatReachTheProbe(w)
        wait(50)
        for (var i = 0; i < controls.length; ++i)
            compare(controls[i].enabled, false, controls[i].objectName + " is off during the update")

        // Each turn of the event loop while the update runs, the tabs switching as a user would:
        // nearly all within 100 ms, and none near the probe's 5.5 s reboot (a loaded machine
        // may pause a process now and then).
        var gaps = []
        var last = Date.now()
        while (core.isBusy()) {
            wait(5)
            var now = Date.now()
            gaps.push(now - last)
            last = now
            find(w, "tabView").currentIndex = (find(w, "tabView").currentIndex + 1) % 3
        }
        var slow = gaps.filter(function(g) { return g >= 100 })
        verify(gaps.length > 100, "the loop turned " + gaps.length + " times")
        verify(slow.length <= gaps.length / 20, "turns of 100 ms or more: " + slow)
        verify(Math.max.apply(null, gaps) < 1000, "the longest wait: " + Math.max.apply(null, gaps) + " ms")
        tryVerify(function() { return percents[percents.length - 1] === 100 }, 1000, "ends at 100: " + percents)
        core.qmlSetProgressBar.disconnect(record)
        verify(percents.filter(function(p) { return p > 0 && p < 100 }).length > 5, "progress on the way: " + percents)

        verify(!core.isNeedFirmwareUpdate(), "the probe runs the stable image")
        tryCompare(find(w, "versionText"), "text", core.getProgrammerVersion(), 5000)
        verify(find(w, "versionText").text !== before, before)
        compare(find(w, "v2Hint").visible, true, "the stable image offers the beta")
        find(w, "tabView").currentIndex = 0
        compare(find(w, "writeButton").enabled, true)
        compare(find(w, "versionArea").enabled, true)
    }
}
