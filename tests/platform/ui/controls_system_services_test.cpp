/*
 * Checks the system sound calls end to end: small WAV files are built in a temporary directory,
 * turned into sound ids from a path or a file URL, played, and disposed of. Nothing is listened
 * to; playing leaves a line in the fixture's log under "sound", and the tests compare those lines.
 * Failures come back as results with a domain and a code, so the refusal tests read the error and
 * not the log alone.
 */
#include "controls_fixture.h"

#include "platform/core/text.h"
#include "platform/ui/system_services.h"
#include "tests/support/temp_dir.h"

using namespace platform;
using namespace controlstest;

namespace {

class SystemSoundTest : public ControlsTest {
protected:
    // The explicit byte counts matter: the literals contain zero bytes, and a string built without
    // a count would stop at the first one. The data size field is 0x0c80, which is 3200, matching
    // the silence appended after it.
    std::filesystem::path wav(const std::string& name) {
        auto path = dir / name;
        // 16-bit mono at 8000 Hz (16000 bytes a second) with 3200 bytes of sound: 200 ms.
        std::string fmt("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 24);
        std::string data = std::string("data\x80\x0c\0\0", 8) + std::string(3200, '\0');
        testsupport::writeFile(path, std::string("RIFF\0\0\0\0WAVE", 12) + fmt + data);
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(SystemSoundTest, PlayingIsRecordedWithTheFileName) {
    auto id = createSystemSound(wav("boy.wav"));
    // Asserted, not just expected, because the id is dereferenced below.
    ASSERT_TRUE(id.ok()) << id.error().message;
    playSystemSound(*id);
    playSystemSound(*id);
    EXPECT_EQ(log.messages("sound"), (std::vector<std::string>{"play boy.wav (200 ms)", "play boy.wav (200 ms)"}));

    auto other = createSystemSound(wav("save_succeed.wav"));
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, *id);
    EXPECT_TRUE(disposeSystemSound(*id).ok());
    playSystemSound(*id);  // disposed: nothing
    playSystemSound(999999);
    // Still two lines: creating the second sound, playing a disposed id and playing an id that was
    // not handed out add nothing to the log.
    EXPECT_EQ(log.messages("sound").size(), 2u);
    auto again = disposeSystemSound(*id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, int(SystemSoundError::UnknownSound));
}

TEST_F(SystemSoundTest, AWavWithoutItsChunksIsRefused) {
    // The first has an fmt tag followed by nothing but zeros and no data chunk; the second has no
    // fmt chunk. A correct RIFF and WAVE header alone is therefore not enough.
    for (const std::string& bytes : {std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(20, '\0'),
                                     std::string("RIFF\0\0\0\0WAVEdata\xff\0\0\0", 16)}) {
        testsupport::writeFile(dir / "bad.wav", bytes);
        auto id = createSystemSound(dir / "bad.wav");
        ASSERT_FALSE(id.ok());
        EXPECT_EQ(id.error().code, int(SystemSoundError::UnsupportedFile));
    }
}

TEST_F(SystemSoundTest, FileUrlsAreDecoded) {
    auto path = wav("share succeed.wav");
    // Slashes stay unescaped so the path keeps its shape, while the space in the name becomes %20.
    // The log line below shows the name decoded again.
    auto url = "file://" + percentEscape(path.string(), std::string(kAsciiLettersAndDigits) + "/._-");
    auto id = createSystemSoundWithURL(url);
    ASSERT_TRUE(id.ok()) << url;
    playSystemSound(*id);
    EXPECT_EQ(log.messages("sound"), (std::vector<std::string>{"play share succeed.wav (200 ms)"}));
    // The host localhost counts as the local machine, and a raw space in the path is accepted too.
    EXPECT_TRUE(createSystemSoundWithURL("file://localhost" + path.string()).ok());
}

TEST_F(SystemSoundTest, BadFilesAndUrlsAreRefused) {
    testsupport::writeFile(dir / "notes.wav", "just some text, not a sound");
    testsupport::writeFile(dir / "short.wav", "RIF");
    struct Case {
        Result<SystemSoundID> result;
        SystemSoundError code;
    };
    std::vector<Case> cases;
    // Each call runs while the list is being built, so the two files above must already be
    // written. A directory is reported as not found, just like a missing file.
    cases.push_back({createSystemSound(dir / "missing.wav"), SystemSoundError::FileNotFound});
    cases.push_back({createSystemSound(dir.path()), SystemSoundError::FileNotFound});
    cases.push_back({createSystemSound(dir / "notes.wav"), SystemSoundError::UnsupportedFile});
    cases.push_back({createSystemSound(dir / "short.wav"), SystemSoundError::UnsupportedFile});
    cases.push_back({createSystemSoundWithURL("http://example.com/boy.wav"), SystemSoundError::BadURL});
    // A host other than localhost is refused, and so is the next URL, whose percent sign is not
    // followed by hex digits.
    cases.push_back({createSystemSoundWithURL("file://host/boy.wav"), SystemSoundError::BadURL});
    cases.push_back({createSystemSoundWithURL("file:///tmp/%zz.wav"), SystemSoundError::BadURL});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_FALSE(cases[i].result.ok()) << i;
        EXPECT_EQ(cases[i].result.error().domain, kSystemSoundErrorDomain) << i;
        EXPECT_EQ(cases[i].result.error().code, int(cases[i].code)) << i;
    }
    EXPECT_TRUE(log.messages("sound").empty());
}

}  // namespace
