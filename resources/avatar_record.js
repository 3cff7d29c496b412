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

// Reads single-quoted object text: objects, arrays, quoted strings (single or double quotes, with backslash
// escapes), integers, true, false and null; keys are quoted strings or plain names. Throws an Error that names the
// position of the first thing it does not understand. Nothing is ever evaluated.
function parseRecordText(text) {
    var pos = 0;

    function fail(what) { throw new Error(what + ' at position ' + pos); }
    function skipBlanks() {
        for (;;) {
            var c = text.charCodeAt(pos);
            if (c !== 32 && c !== 9 && c !== 13 && c !== 10) return;
            pos++;
        }
    }
    // Quoted text, copied in runs between escapes rather than one character at a time.
    function readString() {
        var quote = text.charAt(pos), out = '';
        pos++;
        var start = pos;
        while (pos < text.length) {
            var ch = text.charAt(pos);
            if (ch === quote) {
                out += text.substring(start, pos);
                pos++;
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
                if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail('bad \\u escape');
                out += String.fromCharCode(parseInt(hex, 16));
                pos += 4;
            } else out += esc;
            start = pos;
        }
        fail('unterminated string');
    }
    function isNameCode(c) {
        return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 36;
    }
    function readName() {
        var start = pos;
        while (pos < text.length && isNameCode(text.charCodeAt(pos))) pos++;
        if (pos === start) fail('expected a key');
        return text.substring(start, pos);
    }
    // An integer read where it stands: the scan never copies the rest of the text.
    function readNumber() {
        var start = pos;
        if (text.charCodeAt(pos) === 45) pos++;  // '-'
        var digits = pos;
        for (;;) {
            var c = text.charCodeAt(pos);  // NaN past the end
            if (!(c >= 48 && c <= 57)) break;
            pos++;
        }
        if (pos === digits) {
            pos = start;
            fail('expected a value');
        }
        var next = text.charCodeAt(pos);
        if (next === 46 || next === 69 || next === 101 || isNameCode(next)) fail('expected an integer');
        return parseInt(text.substring(start, pos), 10);
    }
    function readValue() {
        skipBlanks();
        var ch = text.charAt(pos);
        if (ch === '{') return readObject();
        if (ch === '[') return readArray();
        if (ch === '\'' || ch === '"') return readString();
        if (text.substr(pos, 4) === 'true') { pos += 4; return true; }
        if (text.substr(pos, 5) === 'false') { pos += 5; return false; }
        if (text.substr(pos, 4) === 'null') { pos += 4; return null; }
        return readNumber();
    }
    function readArray() {
        var array = [];
        pos++;  // '['
        skipBlanks();
        if (text.charAt(pos) === ']') { pos++; return array; }
        for (;;) {
            array.push(readValue());
            skipBlanks();
            var ch = text.charAt(pos);
            pos++;
            if (ch === ']') return array;
            if (ch !== ',') { pos--; fail('expected "," or "]"'); }
        }
    }
    function readObject() {
        var object = Object.create(null);  // no inherited keys: a key such as "__proto__" is just a key
        pos++;  // '{'
        skipBlanks();
        if (text.charAt(pos) === '}') { pos++; return object; }
        for (;;) {
            skipBlanks();
            var ch = text.charAt(pos);
            var key = (ch === '\'' || ch === '"') ? readString() : readName();
            skipBlanks();
            if (text.charAt(pos) !== ':') fail('expected ":"');
            pos++;
            if (has(object, key)) fail('key "' + key + '" given twice');
            object[key] = readValue();
            skipBlanks();
            ch = text.charAt(pos);
            pos++;
            if (ch === '}') return object;
            if (ch !== ',') { pos--; fail('expected "," or "}"'); }
        }
    }

    if (typeof text !== 'string') throw new Error('the record text is not a string');
    var result = readValue();
    skipBlanks();
    if (pos !== text.length) fail('unexpected text after the value');
    return result;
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
