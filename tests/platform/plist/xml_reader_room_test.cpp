// The property-list readers and writers under an address-space limit. Before the library's reader or writer starts (it
// aborts or crashes the process when an allocation fails inside it), the room it may need is asked for: in proportion
// to the list, so that a short list asks for little. The reading itself runs in plist_read_probe, a process of its own with a lowered limit,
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

// The room grows with the text and its elements, twice the text asking for twice the room, beside a fixed first room
// of at most 256 KiB (what the library's workers take whatever the list): a list of a few hundred bytes asks for only
// a few kilobytes more.
TEST(XmlReaderRoomTest, TheRoomAskedForIsInProportionToTheText) {
    const auto xml = platform::writePropertyList(shortList(), platform::PlistFormat::Xml);
    ASSERT_TRUE(xml.ok());
    ASSERT_LT(xml->size(), 1000u);
    const std::uint64_t xmlFixed = xmlReaderRoom(0, 0);
    EXPECT_LE(xmlFixed, 256u * 1024);
    EXPECT_LT(xmlReaderRoom(xml->size(), 8) - xmlFixed, 4096u);
    EXPECT_EQ(xmlReaderRoom(2'000'000, 20'000) - xmlFixed, 2 * (xmlReaderRoom(1'000'000, 10'000) - xmlFixed));
    EXPECT_GE(xmlReaderRoom(20'000'000, 40'000), 20'000'000u);
    // So do the binary reader's, the node builder's and the writers', each beside its fixed first room.
    using platform::plist_detail::LibraryWork;
    for (auto room : {+[](LibraryWork w) { return platform::plist_detail::binaryReaderRoom(w); },
                      +[](LibraryWork w) { return platform::plist_detail::nodeBuilderRoom(w); },
                      +[](LibraryWork w) { return platform::plist_detail::writerRoom(w, platform::PlistFormat::Xml); },
                      +[](LibraryWork w) { return platform::plist_detail::writerRoom(w, platform::PlistFormat::Binary); }}) {
        // The first tables and buffers aside, which the workers make whatever the list.
        const std::uint64_t fixed = room({0, 0});
        EXPECT_LE(fixed, 256u * 1024);
        EXPECT_LT(room(platform::plist_detail::workOf(shortList())) - fixed, 4096u);
        EXPECT_EQ(room({20'000, 2'400'000}) - fixed, 2 * (room({10'000, 1'200'000}) - fixed));
        EXPECT_GE(room({40'000, 20'000'000}), 20'000'000u);
    }
}

// Under a limit that leaves a program 1 MiB beyond what it has mapped, the short list reads in XML as in binary
// form; the 20 MB list does not fit there, and its read ends in std::bad_alloc (the probe's "out of memory", status
// 3), never in an abort; with room it reads. Each worker of the library is reached in its refusal: with 30 MiB the
// XML text is copied and the XML reader's own guard refuses; the binary form (one text, 40,000 uses of it, which the
// library copies each time) is refused by the binary reader's; with 40 MiB the nodes of the value are built and the
// writer's guard refuses to write them; with room both writers write.
TEST(XmlReaderRoomTest, UnderAnAddressSpaceLimitAListThatFitsIsReadAndOneThatDoesNotIsRefused) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "short.xml",
                           platform::writePropertyList(shortList(), platform::PlistFormat::Xml)->str());
    testsupport::writeFile(dir / "short.bin",
                           platform::writePropertyList(shortList(), platform::PlistFormat::Binary)->str());
    const std::string xml = longXmlList();
    testsupport::writeFile(dir / "long.xml", xml);
    testsupport::writeFile(dir / "long.bin",
                           platform::writePropertyList(*platform::readPropertyList(xml), platform::PlistFormat::Binary)
                               ->str());
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        const char* write;  // "xml" or "binary": the list is read first, then written under the limit
        const char* file;
        std::uint64_t room;
        int status;
        std::string said;
        const char* refusedBy;  // the guard whose refusal is logged, or none
    };
    const Case cases[] = {
        {nullptr, "short.bin", 1 * kMiB, 0, "read 5\n", nullptr},
        {nullptr, "short.xml", 1 * kMiB, 0, "read 5\n", nullptr},
        {nullptr, "long.xml", 1 * kMiB, 3, "out of memory\n", nullptr},  // the copy of the text fails first
        {nullptr, "long.xml", 30 * kMiB, 3, "out of memory\n", "XML reader"},
        {nullptr, "long.xml", 256 * kMiB, 0, "read 40000\n", nullptr},
        {nullptr, "long.bin", 1 * kMiB, 3, "out of memory\n", "binary reader"},
        {nullptr, "long.bin", 30 * kMiB, 3, "out of memory\n", "binary reader"},
        {nullptr, "long.bin", 256 * kMiB, 0, "read 40000\n", nullptr},
        {"binary", "short.xml", 1 * kMiB, 0, "wrote 5\n", nullptr},
        {"xml", "short.bin", 1 * kMiB, 0, "wrote 5\n", nullptr},
        {"binary", "long.xml", 1 * kMiB, 3, "out of memory\n", "node builder"},
        {"binary", "long.xml", 40 * kMiB, 3, "out of memory\n", "binary writer"},
        {"xml", "long.xml", 40 * kMiB, 3, "out of memory\n", "XML writer"},
        {"binary", "long.xml", 256 * kMiB, 0, "wrote 40000\n", nullptr},
        {"xml", "long.xml", 256 * kMiB, 0, "wrote 40000\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.write ? std::string("writing ") + c.write + " from " : "reading ") + c.file +
                     " with " + std::to_string(c.room) + " bytes of room");
        std::vector<std::string> args;
        if (c.write) args = {"--write", c.write};
        args.push_back((dir / c.file).string());
        args.push_back(std::to_string(c.room));
        const auto run = testsupport::runProcess(testsupport::siblingProgram("plist_read_probe"), args, {}, 120);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_EQ(run.out, c.said);
        // Which guard refused, said in the log; none but that one.
        const std::string refusal = " is not started on ";
        if (c.refusedBy) {
            EXPECT_NE(run.err.find(std::string("plist: the ") + c.refusedBy + refusal), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.err.find(refusal), run.err.rfind(refusal)) << run.err;
        if (!c.refusedBy) EXPECT_EQ(run.err.find(refusal), std::string::npos) << run.err;
    }
}

}  // namespace xml_reader_room_test
