#include "app/avatar_record.h"

#include "platform/core/format.h"

#include <array>
#include <cctype>

namespace avatar_record {

std::string sanitizeColorText(const std::string& text) {
    std::string out;
    for (unsigned char ch : text)
        if (std::isalnum(ch) || ch == '_') out.push_back(static_cast<char>(ch));
    return out;
}

namespace {

// The person's parts after 'sexual', from 'hair' to 'nose', as the single templates write them.
std::string singleParts(const PersonParts& p, bool womanForm) {
    return platform::format(
        "'hair':{'id':%i,'color':'#%s','x':0,'y':0},'face':{'id':%i,'color':'#%s','x':0,'y':0},"
        "'mouth':{'id':%i,'x':0,'y':0},'eye':%s{'id':%i,'x':0,'y':0},'eyebrow':{'id':%i,'x':0,'y':0},"
        "'hat':{'id':%i,'x':0,'y':0},'background':{'id':%i,'x':0,'y':0},'hobby':{'id':%i,'x':0,'y':0},"
        "'cloth':{'id':%i,'x':0,'y':0},'bubble':{'id':%i,'x':0,'y':0},'feature':{'id':%i,'x':0,'y':0},"
        "'glass':{'id':%i},'express':{'id':%i,'x':0,'y':0},'nose':{'id':%i,'x':0,'y':0}",
        p.hair, sanitizeColorText(p.hairColor).c_str(), p.face, sanitizeColorText(p.skinColor).c_str(), p.mouth,
        womanForm ? "  " : "", p.eye, p.eyebrow, p.hat, p.background, p.hobby, p.cloth, p.bubble, p.feature, p.glass,
        p.express, p.nose);
}

}  // namespace

std::string singleRecord(int id, int sexual, const PersonParts& parts) {
    return platform::format("{'id':%i,'count':1,'personTagA':{'sexual':{'id':%i},%s}}", id, sexual,
                            singleParts(parts, false).c_str());
}

std::string singleDescription(int sexual, const PersonParts& parts, bool womanForm) {
    return platform::format("{'personTagA':{'sexual':{'id':%i},%s}}", sexual, singleParts(parts, womanForm).c_str());
}

std::string pairPerson(char tag, const PersonParts& p, BubbleKey bubbleKey, bool glassOffsets) {
    return platform::format(
        "'personTag%c':{'name':'Tollan','sexual':{'id':0},'hair':{'id':%i,'color':'#%s','x':0,'y':0},"
        "'face':{'id':%i,'color':'#%s','x':0,'y':0},'mouth':{'id':%i,'x':0,'y':0},'eye':{'id':%i,'x':0,'y':0},"
        "'eyebrow':{'id':%i,'x':0,'y':0},'hat':{'id':%i,'x':0,'y':0},'background':{'id':%i,'x':0,'y':0},"
        "'hobby':{'id':%i,'x':0,'y':0},'cloth':{'id':%i,'x':0,'y':0},'%s':{'id':%i,'x':0,'y':0},"
        "'feature':{'id':%i,'x':0,'y':0},'glass':{'id':%i%s},'express':{'id':%i,'x':0,'y':0},"
        "'nose':{'id':%i,'x':0,'y':0}}",
        tag == 'B' ? 'B' : 'A', p.hair, sanitizeColorText(p.hairColor).c_str(), p.face,
        sanitizeColorText(p.skinColor).c_str(), p.mouth, p.eye, p.eyebrow, p.hat, p.background, p.hobby, p.cloth,
        bubbleKey == BubbleKey::BdBubble ? "bdBubble" : "bubble", p.bubble, p.feature, p.glass,
        glassOffsets ? ",'x':0,'y':0" : "", p.express, p.nose);
}

std::string pairRecord(int id, int type, const std::string& personA, const std::string& personB) {
    return platform::format("{'id':%i,'count':2,'type':%i,%s,%s}", id, type, personA.c_str(), personB.c_str());
}

std::string pairDescription(const std::string& personA, const std::string& personB) {
    return "{" + personA + "," + personB + "}";
}

PersonParts defaultSingleParts(int sexual) {
    PersonParts p;
    p.hair = sexual == 1 ? 1 : 10001;
    p.hairColor = "282828";
    p.face = 20010;
    p.skinColor = "fedcb7";
    p.mouth = 57;
    p.eye = 34;
    p.eyebrow = 1;
    p.background = 29;
    p.cloth = 1;
    return p;
}

PersonParts defaultPairParts(int pairKind, int sexInd) {
    const bool man = sexInd == 1;
    PersonParts p;
    p.hair = man ? 20008 : 10095;
    p.hairColor = "282828";
    p.face = 20000;
    p.skinColor = "fedcb7";
    p.mouth = 2;
    p.eye = 10;
    p.eyebrow = man ? 1 : 11;
    p.background = pairKind == 0 ? 43 : pairKind == 1 ? 42 : 41;
    p.cloth = man ? 20006 : 30006;
    p.bubble = pairKind == 0 ? 2 : pairKind == 1 ? 3 : 1;
    return p;
}

namespace {

std::array<std::string, kDefaultRecordCount> makeDefaults() {
    using enum BubbleKey;
    PersonParts man3 = defaultPairParts(2, 1), woman3 = defaultPairParts(2, 0);
    PersonParts man4 = defaultPairParts(0, 1);
    PersonParts woman5 = defaultPairParts(1, 0);
    return {
        singleRecord(-kSingleManId, 1, defaultSingleParts(1)),
        singleRecord(-kSingleWomanId, 0, defaultSingleParts(0)),
        pairRecord(-3, 0, pairPerson('A', man3, BdBubble, true), pairPerson('B', woman3, Bubble, true)),
        pairRecord(-4, 1, pairPerson('A', man4, BdBubble), pairPerson('B', man4, Bubble)),
        pairRecord(-5, 2, pairPerson('A', woman5, BdBubble), pairPerson('B', woman5, Bubble)),
    };
}

}  // namespace

const std::string& defaultRecord(int index) {
    static const auto defaults = makeDefaults();
    return defaults.at(static_cast<std::size_t>(index));
}

}  // namespace avatar_record
