.pragma library

// A value read back from conf.ini is text the user may have edited by hand: each reader gives
// the value it can use, or the fallback when the text is empty, of the wrong kind or out of range.

function isBlank(value) {
    return value === undefined || value === null || String(value).trim() === ""
}

// A whole number, clamped into low..high; the fallback for anything that is not one.
function intIn(value, low, high, fallback) {
    if (isBlank(value))
        return fallback
    var text = String(value).trim()
    if (!/^-?[0-9]+$/.test(text))
        return fallback
    return Math.max(low, Math.min(high, Number(text)))
}

// A text its field's rule takes whole.
function textMatching(value, rule, fallback) {
    if (isBlank(value))
        return fallback
    var text = String(value)
    var match = rule.exec(text)
    return match !== null && match[0] === text ? text : fallback
}

// A positive whole number of at most `digits` digits, as text.
function countText(value, digits, fallback) {
    var text = textMatching(value, new RegExp("[0-9]{1," + digits + "}"), "")
    return text !== "" && Number(text) > 0 ? text : fallback
}

function boolOf(value, fallback) {
    var text = isBlank(value) ? "" : String(value).trim()
    if (text === "true")
        return true
    if (text === "false")
        return false
    return fallback
}

// A folder URL a file dialog can start in.
function folderUrl(value) {
    var text = isBlank(value) ? "" : String(value)
    return /^file:\/\/\/?[^\n]*$/.test(text) ? text : ""
}

// Saves a field's text under its key only when the field's rule takes it whole.
function keepText(settings, key, field) {
    if (field.acceptableInput)
        settings[key] = field.text
}
