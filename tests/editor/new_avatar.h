#pragma once
// A new single avatar as the tests expect it, written out here rather than read from the code under test: its parts
// (a woman differs from a man only by her hair) and the 18 calls the single editor sends its page for it, in order:
// the description, then the replay of categories 0 to 15 (the nose followed by the expression reset).

#include "app/avatar_record.h"
#include "editor/avatar_page.h"

#include <string>
#include <vector>

namespace editortest {

inline avatar_record::PersonParts newAvatarParts(bool man) {
    avatar_record::PersonParts p;
    p.hair = man ? 1 : 10001;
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

inline std::vector<std::string> newAvatarCalls(bool man) {
    return {editor::avatar_page::initHeadEdit(avatar_record::singleDescription(man ? 1 : 0, newAvatarParts(man), !man)),
            man ? "hairChange(1)" : "hairChange(10001)",
            "hairColorChange('#282828');",
            "faceChange(20010)",
            "faceColorChange('#fedcb7');",
            "eyebrowChange(1)",
            "eyeChange(34)",
            "mouthChange(57)",
            "featureChange(0)",
            "glassChange(0)",
            "clothChange('1');",
            "hatChange(0);",
            "hobbyChange(0)",
            "backgroundChange(29)",
            "expressChange(0)",
            "bubbleChange(0)",
            "noseChange(0)",
            "expressChange(0)"};
}

}  // namespace editortest
