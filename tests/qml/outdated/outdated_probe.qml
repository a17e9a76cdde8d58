import QtQuick 2.15
import QtTest 1.15
import ".."

// A probe whose firmware is older than the stable image: the update is offered at once.
WindowTestCase {
    name: "OutdatedProbe"

    function test_updatePromptOpensWithTheWindow() {
        verify(core.isNeedFirmwareUpdate())
        var w = openWindow()
        var prompt = find(w, "outdatedDialog")
        compare(prompt.visible, true)
        compare(prompt.title, "Vexlo")
        compare(prompt.text, "Версия ПО программатора устарела. Обновить до стабильной версии 1.0.3??\n"
                             + "Не отключайте устройство во время обновления.")
        prompt.close()
        compare(find(w, "versionText").text, core.getProgrammerVersion())
    }

    function test_updateMenuConfirmation() {
        var w = openWindow()
        find(w, "outdatedDialog").close()
        w.confirmUpdate(w.betaResource, "v2.0.0 (BETA)")
        var confirm = find(w, "updateDialog")
        compare(confirm.visible, true)
        compare(confirm.text, "Обновить ПО программатора до v2.0.0 (BETA)?\nНе отключайте устройство во время обновления.")
        compare(confirm.resource, ":/firmware/firmware_beta.bin")
        confirm.close()
    }

    // Yes in the prompt updates the probe to the stable image; the version box follows. (Tests run
    // in name order: this one, which leaves the probe up to date, comes last.)
    function test_yesUpdatesTheProbe() {
        var w = openWindow()
        var prompt = find(w, "outdatedDialog")
        var before = find(w, "versionText").text
        prompt.yes()
        prompt.close()
        tryVerify(function() { return !core.isNeedFirmwareUpdate() }, 60000, "the probe runs the stable image")
        tryCompare(find(w, "versionText"), "text", core.getProgrammerVersion(), 5000)
        verify(find(w, "versionText").text !== before, before)
        compare(find(w, "v2Hint").visible, true, "the stable image offers the beta")
    }
}
