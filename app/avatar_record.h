#pragma once
// Avatar descriptions and history records: the single-quoted object texts that the avatar pages understand and that
// the history file stores. One formatter serves both editors and the history; every text it makes uses single quotes
// only and never contains a double quote or a backslash, so it can travel inside a double-quoted script argument.

#include <cstddef>
#include <string>
#include <string_view>

namespace avatar_record {

// The values of one person, as the saves resolve them from the selection state: part ids, and colour texts without
// the leading "#" (six hexadecimal digits, or a swatch text such as "select_color").
struct PersonParts {
    int hair = 0;
    std::string hairColor;
    int face = 0;
    std::string skinColor;
    int mouth = 0;
    int eye = 0;
    int eyebrow = 0;
    int hat = 0;
    int background = 0;
    int hobby = 0;
    int cloth = 0;
    int bubble = 0;
    int feature = 0;
    int glass = 0;
    int express = 0;
    int nose = 0;
};

// Which key a pair person's speech bubble uses.
enum class BubbleKey { Bubble, BdBubble };

// Record ids of the five avatar kinds (defaults are the negatives).
inline constexpr int kSingleManId = 1;
inline constexpr int kSingleWomanId = 2;
// Pair record id for a pair kind (0 man and man, 1 woman and woman, 2 man and woman): 3 + type, where
// type = (kind + 1) mod 3.
inline int pairType(int pairKind) { return (pairKind + 1) % 3; }
inline int pairRecordId(int pairKind) { return 3 + pairType(pairKind); }

// A single avatar's history record: "{'id':N,'count':1,'personTagA':{'sexual':{'id':S},...}}".
std::string singleRecord(int id, int sexual, const PersonParts& parts);
// A single avatar's description: "{'personTagA':{...}}". `womanForm` writes the two blanks after 'eye' that the
// woman's first description carries.
std::string singleDescription(int sexual, const PersonParts& parts, bool womanForm = false);

// A pair person's object with its tag: "'personTagA':{'name':'Tollan','sexual':{'id':0},...}".
// `glassOffsets` adds 'x' and 'y' to 'glass' (only default record -3 has them).
std::string pairPerson(char tag, const PersonParts& parts, BubbleKey bubbleKey, bool glassOffsets = false);
// A pair record: "{'id':I,'count':2,'type':T," + A + "," + B + "}".
std::string pairRecord(int id, int type, const std::string& personA, const std::string& personB);
// A pair description: "{" + A + "," + B + "}".
std::string pairDescription(const std::string& personA, const std::string& personB);

// The parts of a new single avatar (sexual 1 man, 0 woman): the values of default records -1 and -2.
PersonParts defaultSingleParts(int sexual);
// The parts of a new pair person (sexInd 1 man, 0 woman) in a pair of the kind: the values of records -3 to -5.
PersonParts defaultPairParts(int pairKind, int sexInd);

// The five default records, in seeding order (-1, -2, -3, -4, -5).
const std::string& defaultRecord(int index);
inline constexpr int kDefaultRecordCount = 5;

// Keeps only characters that are safe inside a record (letters, digits, '_'); anything else is dropped, so a colour
// text can never break the record's quoting.
std::string sanitizeColorText(const std::string& text);

// The largest text taken as a record. Records are a few hundred bytes; anything this big is not one.
inline constexpr std::size_t kMaxRecordSize = 64 * 1024;

// Whether `text` is a history record as the pages read it: single-quoted object text (objects, arrays, quoted
// strings with backslash escapes, integers, true, false, null; keys quoted or plain names; no key twice in one
// object; at most 32 levels deep) whose top is an object with an integer 'id', and no longer than kMaxRecordSize.
// The history screen hands the page only such entries: one entry the page cannot read would empty the whole list.
bool isRecordText(std::string_view text);
// The same, telling a record in the form the editors write (singleRecord, or pairRecord of two pairPerson texts,
// whatever numbers and colours they hold) from one in another form. A record in the editors' form is printable
// ASCII without a double quote, a backslash or a "/": it stands inside a double-quoted script string as it is.
enum class RecordForm { NotARecord, Editors, Other };
RecordForm recordForm(std::string_view text);

}  // namespace avatar_record
