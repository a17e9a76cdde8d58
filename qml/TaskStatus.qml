import QtQuick 2.15

// What the last task did, for every tab: its progress while it runs, then its final message,
// kept until the next task starts. Starting anything clears the previous result at once. A
// message that comes after the task's last progress text is its final message: a task that
// fails says why last.
QtObject {
    id: status
    property bool running: false
    property int percent: 0
    property string text: ""
    // The program task's count of blocks left as they were, said again with its result.
    property string skipNote: ""
    property bool lastWasMessage: false
    // The worker took the task: its end will come as a signal.
    property bool started: false
    readonly property string skipNotePrefix: "Пропущено блоков"

    function begin() {
        running = true
        percent = 0
        text = ""
        skipNote = ""
        lastWasMessage = false
        started = false
    }

    // For a start that can fail without a task end (the probe firmware update): a task the
    // worker did not take has ended with what it said.
    function endUnlessStarted() {
        if (!started)
            end()
    }

    function progress(value, progressText) {
        if (!running)
            return
        percent = value
        if (progressText === "")
            return
        text = progressText
        lastWasMessage = false
        if (progressText.indexOf(skipNotePrefix) === 0)
            skipNote = progressText
    }

    function message(messageText) {
        if (!running)
            return
        text = messageText
        lastWasMessage = true
    }

    function end() {
        if (!running)
            return
        running = false
        if (!lastWasMessage && percent === 100 && skipNote !== "" && text !== skipNote)
            text = text + ". " + skipNote
    }

    function clear() {
        if (running)
            return
        percent = 0
        text = ""
        skipNote = ""
    }

    // The status line's form: the percentage while the task runs.
    readonly property string line: running && text !== "" ? percent + " % · " + text : text

    property Connections coreSignals: Connections {
        target: core
        function onQmlSetProgressBar(percent, textData) { status.progress(percent, textData) }
        function onQmlShowMessage(text) { status.message(text) }
        function onQmlTaskStart() {
            if (!status.running)
                status.begin()
            status.started = true
        }
        function onQmlTaskEnd() { status.end() }
        function onQmlClearProgress() { status.clear() }
    }
}
