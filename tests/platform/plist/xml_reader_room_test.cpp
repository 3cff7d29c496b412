// The XML property-list reader under an address-space limit. Before the library's reader starts (it aborts the
// process when an allocation fails inside it), the room it may need is asked for: in proportion to the text, so that a
// short list asks for little. The reading itself runs in plist_read_probe, a process of its own with a lowered limit,
// built without the sanitizers (their allocators cannot run under such a limit), so that every build runs this.

#include "platform/plist/plist_node.h"
#include "platform/plist/property_list.h"

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xml_reader_room_test {

using platform::plist_detail::xmlReaderRoom;

// A short list like the files the program keeps (a few keys, a list, data).
platform::Value shortList() {
    platform::Dictionary dict;
    dict.set("name", platform::Value(std::string("Zo\xc3\xab")));
    dict.set("list", platform::Value(platform::Array{platform::Value(1), platform::Value(2.5), platform::Value(true)}));
    dict.set("blob", platform::Value(platform::Bytes(std::string("\x00\x01", 2))));
    dict.set("count", platform::Value(3));
    dict.set("title", platform::Value(std::string("hello")));
    return platform::Value(std::move(dict));
}

// 40,000 strings of 500 letters: some 20 MB of text.
std::string longXmlList() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    const std::string text(500, 'a');
    for (int i = 0; i < 40'000; ++i) xml.append("\t<string>").append(text).append("</string>\n");
    return xml.append("</array>\n</plist>\n");
}

// The room grows with the text and its elements, twice the text asking for twice the room, with nothing fixed
// besides: a list of a few hundred bytes asks for a few kilobytes.
TEST(XmlReaderRoomTest, TheRoomAskedForIsInProportionToTheText) {
    const auto xml = platform::writePropertyList(shortList(), platform::PlistFormat::Xml);
    ASSERT_TRUE(xml.ok());
    ASSERT_LT(xml->size(), 1000u);
    EXPECT_LT(xmlReaderRoom(xml->size(), 8), 4096u);
    EXPECT_EQ(xmlReaderRoom(0, 0), 0u);
    EXPECT_EQ(xmlReaderRoom(2'000'000, 20'000), 2 * xmlReaderRoom(1'000'000, 10'000));
    EXPECT_GE(xmlReaderRoom(20'000'000, 40'000), 20'000'000u);
}

// Under a limit that leaves a program 1 MiB beyond what it has mapped, the short list reads in XML as in binary
// form; the 20 MB list does not fit there, and its read ends in std::bad_alloc (the probe's "out of memory", status
// 3), never in an abort; with room it reads.
TEST(XmlReaderRoomTest, UnderAnAddressSpaceLimitAListThatFitsIsReadAndOneThatDoesNotIsRefused) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "short.xml",
                           platform::writePropertyList(shortList(), platform::PlistFormat::Xml)->str());
    testsupport::writeFile(dir / "short.bin",
                           platform::writePropertyList(shortList(), platform::PlistFormat::Binary)->str());
    testsupport::writeFile(dir / "long.xml", longXmlList());
    struct Case {
        const char* file;
        std::uint64_t room;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"short.bin", 1 << 20, 0, "read 5\n"},
        {"short.xml", 1 << 20, 0, "read 5\n"},
        {"long.xml", 1 << 20, 3, "out of memory\n"},
        {"long.xml", 12 << 20, 3, "out of memory\n"},
        {"long.xml", std::uint64_t(256) << 20, 0, "read 40000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with " + std::to_string(c.room) + " bytes of room");
        const auto run = testsupport::runProcess(testsupport::siblingProgram("plist_read_probe"),
                                                 {(dir / c.file).string(), std::to_string(c.room)}, {}, 120);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_EQ(run.out, c.said);
    }
}

}  // namespace xml_reader_room_test
