/*
 * Checks the texts that avatar_record builds and judges: the built-in records, the single and pair
 * records made from a person's parts, and the decision whether a string counts as a record. Built
 * texts are compared with literal copies, fixed prefixes or fragments, so a changed key order,
 * blank or quote shows up here. The later tests feed the builders' output back into isRecordText
 * and recordForm, then damaged variants of it, which holds writer and reader to one form. The
 * tests share nothing but the constant literals and can run in any order.
 */
#include "app/avatar_record.h"

#include "platform/web/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The five default records, exactly as the history file holds them.
const char* const kDefaults[] = {
    "{'id':-1,'count':1,'personTagA':{'sexual':{'id':1},'hair':{'id':1,'color':'#282828','x':0,'y':0},'face':{'id':20010,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':57,'x':0,'y':0},'eye':{'id':34,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':29,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':1,'x':0,'y':0},'bubble':{'id':0,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}",
    "{'id':-2,'count':1,'personTagA':{'sexual':{'id':0},'hair':{'id':10001,'color':'#282828','x':0,'y':0},'face':{'id':20010,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':57,'x':0,'y':0},'eye':{'id':34,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':29,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':1,'x':0,'y':0},'bubble':{'id':0,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}",
    "{'id':-3,'count':2,'type':0,'personTagA':{'name':'Tollan','sexual':{'id':0},'hair':{'id':20008,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':41,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':20006,'x':0,'y':0},'bdBubble':{'id':1,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0,'x':0,'y':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}},'personTagB':{'name':'Tollan','sexual':{'id':0},'hair':{'id':10095,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':11,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':41,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':30006,'x':0,'y':0},'bubble':{'id':1,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0,'x':0,'y':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}",
    "{'id':-4,'count':2,'type':1,'personTagA':{'name':'Tollan','sexual':{'id':0},'hair':{'id':20008,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':43,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':20006,'x':0,'y':0},'bdBubble':{'id':2,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}},'personTagB':{'name':'Tollan','sexual':{'id':0},'hair':{'id':20008,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':1,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':43,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':20006,'x':0,'y':0},'bubble':{'id':2,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}",
    "{'id':-5,'count':2,'type':2,'personTagA':{'name':'Tollan','sexual':{'id':0},'hair':{'id':10095,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':11,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':42,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':30006,'x':0,'y':0},'bdBubble':{'id':3,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}},'personTagB':{'name':'Tollan','sexual':{'id':0},'hair':{'id':10095,'color':'#282828','x':0,'y':0},'face':{'id':20000,'color':'#fedcb7','x':0,'y':0},'mouth':{'id':2,'x':0,'y':0},'eye':{'id':10,'x':0,'y':0},'eyebrow':{'id':11,'x':0,'y':0},'hat':{'id':0,'x':0,'y':0},'background':{'id':42,'x':0,'y':0},'hobby':{'id':0,'x':0,'y':0},'cloth':{'id':30006,'x':0,'y':0},'bubble':{'id':3,'x':0,'y':0},'feature':{'id':0,'x':0,'y':0},'glass':{'id':0},'express':{'id':0,'x':0,'y':0},'nose':{'id':0,'x':0,'y':0}}}",
};
}  // namespace

// The literals are indexed by the loop counter, so they must stand in the order defaultRecord
// uses: index i is the record with id -(i + 1), for example index 2 holds id -3.
TEST(AvatarRecord, DefaultRecordsAreExact) {
    // The bound comes from avatar_record, so raising kDefaultRecordCount needs a new literal at
    // the end of kDefaults first; otherwise the loop reads past the array.
    for (int i = 0; i < avatar_record::kDefaultRecordCount; ++i) EXPECT_EQ(avatar_record::defaultRecord(i), kDefaults[i]) << i;
}

// The builders nest: pairPerson makes the text of one person, pairDescription joins two of them,
// and pairRecord puts the id, count and type in front of the same two.
TEST(AvatarRecord, FormsOfTheTexts) {
    using namespace avatar_record;
    // Parts that are not set here stay at their defaults; the checks below rely on eye and bubble
    // coming out with id 0.
    PersonParts p;
    p.hair = 1;
    p.hairColor = "282828";
    p.face = 20010;
    p.skinColor = "fedcb7";
    // The woman's first description has two blanks after 'eye'; the man's has none.
    EXPECT_NE(singleDescription(0, p, true).find("'eye':  {'id':0"), std::string::npos);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // colour is given without a hash sign and gets one in the text: 282828 becomes '#282828'.
    EXPECT_EQ(singleDescription(1, p).rfind("{'personTagA':{'sexual':{'id':1},'hair':{'id':1,'color':'#282828'", 0), 0u);
    // The bubble key decides under which name the bubble part is written. The default pairs use
    // 'bdBubble' for person A and 'bubble' for person B, and the same split is used here.
    std::string a = pairPerson('A', p, BubbleKey::BdBubble), b = pairPerson('B', p, BubbleKey::Bubble);
    EXPECT_EQ(pairDescription(a, b).rfind("{'personTagA':{'name':'Tollan'", 0), 0u);
    EXPECT_NE(b.find("'bubble':{'id':0"), std::string::npos);
    // The argument of pairType is not the type itself: 0 gives type 1. With id 4 this matches the
    // default record -4, which also has type 1.
    EXPECT_EQ(pairRecord(4, pairType(0), a, b).rfind("{'id':4,'count':2,'type':1,'personTagA':{", 0), 0u);
    // The three ids are those of the default pairs without the minus sign, but not in rising
    // order: 0, 1 and 2 give 4, 5 and 3.
    EXPECT_EQ(pairRecordId(0), 4);
    EXPECT_EQ(pairRecordId(1), 5);
    EXPECT_EQ(pairRecordId(2), 3);
}

// Records quote with single quotes and are placed in double-quoted script strings, so a colour
// must bring in neither kind of quote nor a backslash.
TEST(AvatarRecord, ColourTextsCannotBreakTheQuoting) {
    avatar_record::PersonParts p;
    // Characters other than letters, digits and the underscore are dropped and the rest closes up:
    // the quotes, brackets, semicolons and slashes go, which leaves FF00alert1.
    p.hairColor = "FF\"00');alert(1);//";
    p.skinColor = "select_color";
    std::string record = avatar_record::singleRecord(1, 1, p);
    EXPECT_EQ(record.find('"'), std::string::npos);
    EXPECT_EQ(record.find('\\'), std::string::npos);
    EXPECT_NE(record.find("'color':'#FF00alert1'"), std::string::npos);
    // The underscore has to survive the filter, and the text need not be a hexadecimal colour:
    // select_color passes through whole.
    EXPECT_NE(record.find("'color':'#select_color'"), std::string::npos);
}

TEST(AvatarRecord, RecordTextsAreTheOnesThePagesRead) {
    using avatar_record::isRecordText;
    for (int i = 0; i < avatar_record::kDefaultRecordCount; ++i) EXPECT_TRUE(isRecordText(avatar_record::defaultRecord(i)));
    // Some rows mark limits. The pad string alone fills kMaxRecordSize, so its record is 17
    // characters too long. Thirty nested arrays inside the object are accepted and forty are
    // refused. The row with two spellings of a'b shows that keys are compared after their escapes
    // are resolved, not as written.
    const struct {
        std::string text;
        bool record;
    } cases[] = {
        {"{'id':1}", true},
        {" { id : -3 , 'list':[1, 'two', [], {}], \"q\":'a\\'b\\u0041', t:true, f:false, n:null } ", true},
        {"{'id':9,'count':1,'note':'say \"hi\" \\\\ now'}", true},
        {"", false},
        {"hello", false},
        {"[{'id':1}]", false},             // not an object
        {"{'count':1}", false},            // no id
        {"{'id':'1'}", false},             // the id is no number
        {"{'id':1.5}", false},             // nor an integer
        {"{'id':1e3}", false},
        {"{'id':1,}", false},              // a trailing comma
        {"{'id':1,'id':2}", false},        // a key twice
        {"{'id':1,'a\\'b':1,\"a'b\":2}", false},  // the same key written two ways
        {"{'id':1,'a':{'b':1,'b':2}}", false},
        {"{'id':1,'a':{'x':1},'a':2}", false},
        {"{'id':1,'a':{'b':1},'b':{'b':{'a':2}}}", true},  // each object has keys of its own
        {"{'id':1} x", false},             // text after the object
        {"{'id':1,'s':'open}", false},     // an unterminated string
        {"{'id':1,'u':'\\u12'}", false},   // a short \u escape
        {"{'id':1,'v':undefined}", false}, // a name is no value
        {"{'id':1", false},
        {std::string(1024 * 1024, 'x'), false},
        {"{'id':1,'pad':'" + std::string(avatar_record::kMaxRecordSize, 'p') + "'}", false},  // too big
        {"{'id':1,'deep':" + std::string(40, '[') + std::string(40, ']') + "}", false},          // too deep
        {"{'id':1,'deep':" + std::string(30, '[') + std::string(30, ']') + "}", true},
    };
    // Only the first 80 characters go into a failure message, because some of these texts are very
    // long.
    for (const auto& c : cases) EXPECT_EQ(isRecordText(c.text), c.record) << c.text.substr(0, 80);
}

// A record the editors write is known by its form, whatever numbers and colours it holds, and stands in a double-quoted
// script string as it is; the same texts changed in any way are read by the grammar, as records or not.
TEST(AvatarRecord, RecordsInTheEditorsFormAreKnownAsSuch) {
    using namespace avatar_record;
    PersonParts odd;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating it directly would not be an int expression. With nose at the largest int, both ends
    // of the range must be recognised in the editors' form.
    odd.hair = -2147483647 - 1;
    odd.hairColor = "a_Z9";
    // An empty colour is still the editors' form.
    odd.skinColor = "";
    odd.nose = 2147483647;
    std::vector<std::string> editors;
    for (int i = 0; i < kDefaultRecordCount; ++i) editors.push_back(defaultRecord(i));
    editors.push_back(singleRecord(123456789, 0, odd));
    // Two bubble keys times two offset settings give four pairs. Person B takes the opposite
    // offset setting, so each pair mixes both ways of writing a person.
    for (BubbleKey a : {BubbleKey::Bubble, BubbleKey::BdBubble})
        for (bool offsets : {false, true})
            editors.push_back(pairRecord(-7, 2, pairPerson('A', odd, a, offsets),
                                         pairPerson('B', odd, BubbleKey::Bubble, !offsets)));
    for (const std::string& text : editors) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_EQ(recordForm(text), RecordForm::Editors);
        // Escaping must change nothing, which shows that the text can be put between double quotes
        // directly.
        EXPECT_EQ(platform::escapeScriptString(text, '"'), text);
    }
    const std::string man = defaultRecord(0);
    // Each altered text is a copy of a default with one spot replaced. The length given to replace
    // must equal that of the text searched for, and find takes the first match, so 'x':0 is
    // changed in the hair part. If a default no longer held the text, find would give npos and
    // replace would throw.
    const struct {
        std::string text;
        RecordForm form;
    } others[] = {
        {man + " ", RecordForm::Other},                                                         // a blank after it
        {"{'id':-1,'count':1}", RecordForm::Other},                                             // another record
        {std::string(man).replace(man.find("282828"), 6, "28 828"), RecordForm::Other},         // a colour with a blank
        {std::string(man).replace(man.find("'x':0"), 5, "'x':0.5"), RecordForm::NotARecord},    // a fraction
        {std::string(man).replace(man.find("'x':0"), 5, "'x':"), RecordForm::NotARecord},       // no value
        {std::string(man).replace(man.find("'id':-1"), 7, "'id':'1'"), RecordForm::NotARecord}, // a text id
        {man.substr(0, man.size() - 1), RecordForm::NotARecord},                                // cut short
        {std::string(man).replace(man.find("'nose'"), 6, "'hair'"), RecordForm::NotARecord},    // a key twice
        {std::string(defaultRecord(2)).replace(defaultRecord(2).find("'personTagB'"), 12, "'personTagA'"),
         RecordForm::NotARecord},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(recordForm(c.text), c.form);
        // The two functions must agree: Other is still a record, only not in the editors' exact
        // form, and NotARecord is what isRecordText refuses.
        EXPECT_EQ(isRecordText(c.text), c.form != RecordForm::NotARecord);
    }
}
