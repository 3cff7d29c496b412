// Writes the seed files of fuzz_jy_archive and fuzz_jy_url into <folder>/fuzz_jy_archive and <folder>/fuzz_jy_url:
// archives made by the JY and Plaza archivers themselves (content objects, a message, an ad item, a Plaza request
// with every record kind and its response), and the URLs the JY and Plaza apps open the application with.
// The files are committed; run it again when an archive format changes:
//   cmake --build build-fuzz --target make_jy_seeds && build-fuzz/bin/make_jy_seeds fuzz/seeds

#include "JYApi/jy_api_archive.h"
#include "JYApi/jy_api_object.h"
#include "JYApi/kestrel_api.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::Bytes;

bool save(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool save(const fs::path& path, const platform::Result<Bytes>& bytes) { return bytes.ok() && save(path, bytes->view()); }

bool save(const fs::path& path, const std::optional<Bytes>& bytes) { return bytes && save(path, bytes->view()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path archives = fs::path(argv[1]) / "fuzz_jy_archive";
    const fs::path urls = fs::path(argv[1]) / "fuzz_jy_url";
    fs::create_directories(archives);
    fs::create_directories(urls);
    bool ok = true;

    // JY content objects, a message and an ad item.
    const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    ok &= save(archives / "text.archive", archiveJYApiObject(JYApiTextObject::objectWithText("你好, JY")));
    ok &= save(archives / "image.archive",
               archiveJYApiObject(JYApiImageObject::objectWithData(png, png, "Avatar", "made here")));
    ok &= save(archives / "news.archive",
               archiveJYApiObject(JYApiNewsObject::objectWithURL("https://n.invalid/a?b=1", "News", "Desc", png)));
    ok &= save(archives / "message.archive",
               archiveJYApiMessage(*JYApiMessage::messageWithObject(
                   JYApiURLObject::objectWithURL("https://x.invalid/p?q=1", "t", "d", png, std::nullopt, 0), 7)));
    JYApiAdItem item;
    item.setTitle("Ad");
    item.setDescription("an ad item");
    item.setImageData(png);
    item.setTarget("https://ad.invalid/");
    ok &= save(archives / "ad.archive", archiveJYApiAdItem(item));

    // A Plaza request with a text, an image and an image-and-video record, and the response to it.
    auto request = std::make_shared<KestrelApiReq>();
    request->setNPlatform(1);
    request->setSAppID("plaza");
    request->setSDescription("seed");
    auto text = std::make_shared<KestrelTextMessageObjV1>("hello plaza");
    text->setSName("text");
    text->setDictExpandInfo(platform::Dictionary{{"k", "v"}, {"n", 1}});
    auto image = KestrelImageMessageObjV1::initWithImageData(png);
    auto both = KestrelImageAndVideoMessageObjV1::initWithMessage(png, std::string("https://v.invalid/v.mp4"));
    request->setArrMessage({text, image, both});
    ok &= save(archives / "plaza_request.archive", KestrelMessagePack::dataWithKestrelReqMessage(request));
    auto response = KestrelApiResp::respFromReq(request);
    response->setNRetCode(0);
    response->setSRetMsg("ok");
    ok &= save(archives / "plaza_response.archive", KestrelMessagePack::dataWithKestrelReqMessage(response));

    // The URLs: JY's show, pick and answer; the Plaza exchange's request; a presence reply.
    ok &= save(urls / "jy_view_text.url",
               "JY0613977F://request_from_jy/view?file_type=text&title=VGl0bGU=&description=RGVzYw==&file_data=5L2g5aW9");
    ok &= save(urls / "jy_view_news.url",
               "JY0613977F://request_from_jy/view?file_type=news&url=aHR0cHM6Ly9uLmludmFsaWQv&title=VA==");
    ok &= save(urls / "jy_pick.url", "JY0613977F://request_from_jy/pick?a=1&b=%41");
    ok &= save(urls / "jy_response.url",
               "JY0613977F://response_from_jy?error=-4&error_description=b2s=&error_extend_info=eA==");
    ok &= save(urls / "jy_share_page.url",
               "kestrel101947263://openapi.invalid/share?#action=shareToJY&result=complete&response=%7B%22ret%22%3A0%7D");
    ok &= save(urls / "plaza_request.url",
               KestrelApiUtil::GetURLWithParam("kestrel101947263://kKestrlReqContent/kKestrelReqContent",
                                               {{"kPastboardName", "general"},
                                                {"kPastboardType", KestrelApiUtil::md5("com.avatar.maker")}}));
    ok &= save(urls / "presence.txt", "0123456789ab1;0123456789ab0;0123456789xx;tail");
    if (!ok) std::fprintf(stderr, "some seed could not be made\n");
    return ok ? 0 : 1;
}
