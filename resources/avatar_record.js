// Reading the avatar texts the pages receive: the single-quoted object text of avatar descriptions and history
// records, and the persons in them. Shared by the avatar pages and the history page; each page defines report(message)
// for its refusals.

// The part keys of a person, its colour keys and the marker of a line break in a bubble text.
var PART_KEYS = ['hair', 'face', 'mouth', 'eye', 'eyebrow', 'hat', 'background', 'hobby', 'cloth', 'feature',
                 'glass', 'express', 'nose'];
var COLOR_KEYS = ['hair', 'face'];
var LINE_MARKER = '&el&';

// A person without parts, with the default colours.
function newPerson(sexual) {
    var person = { sexual: sexual, bubble: 0, bubbleKey: 'bubble', bubbleText: '', bubbleLines: [],
                   hairColor: '#282828', faceColor: '#fedcb7' };
    for (var i = 0; i < PART_KEYS.length; i++) person[PART_KEYS[i]] = 0;
    return person;
}

function has(object, key) { return Object.prototype.hasOwnProperty.call(object, key); }

// The position just past the closing quote of the last quoted text readEscapedText read.
var quotedEnd = 0;

// The quoted text that opens at `pos` (its quote there) when a backslash comes before its closing quote, or it has
// none: copied in runs between escapes, its end in quotedEnd.
function readEscapedText(text, pos) {
    var quote = text.charAt(pos), out = '';
    var start = ++pos;
    while (pos < text.length) {
        var ch = text.charAt(pos);
        if (ch === quote) {
            out += text.substring(start, pos);
            quotedEnd = pos + 1;
            return out;
        }
        if (ch !== '\\') {
            pos++;
            continue;
        }
        out += text.substring(start, pos);
        pos++;
        if (pos >= text.length) break;
        var esc = text.charAt(pos++);
        if (esc === 'n') out += '\n';
        else if (esc === 'r') out += '\r';
        else if (esc === 't') out += '\t';
        else if (esc === 'u') {
            var hex = text.substr(pos, 4);
            if (!/^[0-9a-fA-F]{4}$/.test(hex)) recordTextError('bad \\u escape', pos);
            out += String.fromCharCode(parseInt(hex, 16));
            pos += 4;
        } else out += esc;
        start = pos;
    }
    recordTextError('unterminated string', pos);
}

function recordTextError(what, pos) { throw new Error(what + ' at position ' + pos); }

function isNameCode(c) {
    return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 36;
}

// Reads single-quoted object text: objects, arrays, quoted strings (single or double quotes, with backslash
// escapes), integers, true, false and null; keys are quoted strings or plain names. Throws an Error that names the
// position of the first thing it does not understand. Nothing is ever evaluated.
// It reads in one loop, the open objects and arrays on a stack of its own, so that everything it works with stays in
// the function's own variables, and a quoted text without an escape is found with one search (`backslash` is the
// first backslash at or after the position, the text's length when there is none).
function parseRecordText(text) {
    if (typeof text !== 'string') throw new Error('the record text is not a string');
    var length = text.length, pos = 0, backslash = text.indexOf('\\'), c, start, value;
    if (backslash < 0) backslash = length;
    var stack = [];                         // the enclosing objects and arrays, with the key each is read under
    var open = null, inArray = false, key;  // the innermost open object or array, and the key being read in it
    for (;;) {
        // A value, blanks first.
        c = text.charCodeAt(pos);
        while (c === 32 || c === 9 || c === 13 || c === 10) c = text.charCodeAt(++pos);
        if (c === 123 || c === 91) {  // '{' or '['
            var array = c === 91;
            value = array ? [] : Object.create(null);  // no inherited keys: a key such as "__proto__" is just a key
            c = text.charCodeAt(++pos);
            while (c === 32 || c === 9 || c === 13 || c === 10) c = text.charCodeAt(++pos);
            if (c === (array ? 93 : 125)) {
                pos++;
            } else {
                stack.push(open, inArray, key);
                open = value;
                inArray = array;
                if (array) continue;
                c = -1;  // the first key follows
            }
        } else if (c === 39 || c === 34) {  // a quote
            if (backslash < pos && (backslash = text.indexOf('\\', pos)) < 0) backslash = length;
            start = text.indexOf(c === 39 ? "'" : '"', pos + 1);
            if (start >= 0 && start < backslash) {
                value = text.substring(pos + 1, start);
                pos = start + 1;
            } else {
                value = readEscapedText(text, pos);
                pos = quotedEnd;
            }
        } else if (c === 116 && text.substr(pos, 4) === 'true') {
            pos += 4;
            value = true;
        } else if (c === 102 && text.substr(pos, 5) === 'false') {
            pos += 5;
            value = false;
        } else if (c === 110 && text.substr(pos, 4) === 'null') {
            pos += 4;
            value = null;
        } else {  // an integer, read where it stands: the scan never copies the rest of the text
            start = pos;
            if (c === 45) c = text.charCodeAt(++pos);  // '-'
            var digits = pos;
            while (c >= 48 && c <= 57) c = text.charCodeAt(++pos);  // NaN past the end
            if (pos === digits) recordTextError('expected a value', start);
            if (c === 46 || c === 69 || c === 101 || isNameCode(c)) recordTextError('expected an integer', pos);
            value = parseInt(text.substring(start, pos), 10);
        }
        // The value is read (c is -1 when it is an object still open, whose first key follows): it goes into the
        // innermost open object or array, which may then close in turn.
        for (;;) {
            if (c !== -1) {
                if (open === null) {
                    c = text.charCodeAt(pos);
                    while (c === 32 || c === 9 || c === 13 || c === 10) c = text.charCodeAt(++pos);
                    if (pos !== length) recordTextError('unexpected text after the value', pos);
                    return value;
                }
                if (inArray) open.push(value);
                else open[key] = value;
                c = text.charCodeAt(pos);
                while (c === 32 || c === 9 || c === 13 || c === 10) c = text.charCodeAt(++pos);
                pos++;
                if (c === (inArray ? 93 : 125)) {
                    value = open;
                    key = stack.pop();
                    inArray = stack.pop();
                    open = stack.pop();
                    continue;
                }
                if (c !== 44) recordTextError(inArray ? 'expected "," or "]"' : 'expected "," or "}"', pos - 1);
                if (inArray) break;
            }
            // A key of the open object, and its ":".
            c = text.charCodeAt(pos);
            while (c === 32 || c === 9 || c === 13 || c === 10) c = text.charCodeAt(++pos);
            if (c === 39 || c === 34) {
                if (backslash < pos && (backslash = text.indexOf('\\', pos)) < 0) backslash = length;
                start = text.indexOf(c === 39 ? "'" : '"', pos + 1);
                if (start >= 0 && start < backslash) {
                    key = text.substring(pos + 1, start);
                    pos = start + 1;
                } else {
                    key = readEscapedText(text, pos);
                    pos = quotedEnd;
                }
            } else {
                start = pos;
                while (isNameCode(c)) c = text.charCodeAt(++pos);
                if (pos === start) recordTextError('expected a key', pos);
                key = text.substring(start, pos);
            }
            c = text.charCodeAt(pos);
            while (c === 32 || c === 9 || c === 13 || c === 10) c = text.charCodeAt(++pos);
            if (c !== 58) recordTextError('expected ":"', pos);
            pos++;
            // (The object has no prototype, and no value read is undefined.)
            if (open[key] !== undefined) recordTextError('key "' + key + '" given twice', pos);
            break;
        }
    }
}

// ---- checking values ----

// The integer a call or a description gives: a number without a fraction, or its decimal text.

function toPartId(value) {
    if (typeof value === 'number' && isFinite(value) && Math.floor(value) === value) return value;
    if (typeof value === 'string' && /^-?[0-9]+$/.test(value)) return parseInt(value, 10);
    return null;
}

function isColorText(value) {
    return typeof value === 'string' && /^#[0-9A-Za-z_]+$/.test(value);
}

function partIdOf(object, key) {
    var part = object[key];
    if (part === null || typeof part !== 'object') throw new Error('"' + key + '" is missing');
    var id = toPartId(part.id);
    if (id === null) throw new Error('"' + key + '" has no integer id');
    return id;
}

function personFrom(object, tag) {
    if (object === null || typeof object !== 'object') throw new Error('"' + tag + '" is missing');
    var person = newPerson(partIdOf(object, 'sexual'));
    for (var i = 0; i < PART_KEYS.length; i++) {
        try {
            person[PART_KEYS[i]] = partIdOf(object, PART_KEYS[i]);
        } catch (e) {
            throw new Error(tag + ': ' + e.message);
        }
    }
    for (var c = 0; c < COLOR_KEYS.length; c++) {
        var color = object[COLOR_KEYS[c]].color;
        if (!isColorText(color)) throw new Error(tag + ': "' + COLOR_KEYS[c] + '" has no colour');
        person[COLOR_KEYS[c] + 'Color'] = color;
    }
    var bubbleKey = has(object, 'bdBubble') ? 'bdBubble' : 'bubble';
    person.bubble = partIdOf(object, bubbleKey);
    person.bubbleKey = bubbleKey;
    return person;
}

// ---- the getters of a page's persons ----

// A person's value as text; "" when the person is not there.
function answer(person, key) {
    if (!person) return '';
    return String(person[key]);
}

// Defines the getters getHair<suffix>() ... getNose<suffix>() and getBubbleText<suffix>() of the person that
// personOf() answers.
function makeGetters(suffix, personOf) {
    var names = { Hair: 'hair', HairColor: 'hairColor', Face: 'face', FaceColor: 'faceColor', Eyebrow: 'eyebrow',
                  Eye: 'eye', Mouth: 'mouth', Feature: 'feature', Glass: 'glass', Cloth: 'cloth', Hat: 'hat',
                  Hobby: 'hobby', Background: 'background', Express: 'express', Bubble: 'bubble', Nose: 'nose',
                  BubbleText: 'bubbleText' };
    for (var name in names) {
        if (names.hasOwnProperty(name)) {
            window['get' + name + suffix] = (function (key) {
                return function () { return answer(personOf(), key); };
            })(names[name]);
        }
    }
}
