// What a log line shows: secrets written as "<redacted>" in every line, long texts cut with their size.

#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::redactSecretsForLog;
using platform::summarizeForLog;

TEST(LogText, SecretsAreRedacted) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // URLs: query and fragment, any case, the other parameters kept.
        {"auth://back#access_token=AbC123&expires_in=7200&openid=o1", "auth://back#access_token=<redacted>&expires_in=7200&openid=o1"},
        {"https://h/p?a=1&token=zz9&b=2", "https://h/p?a=1&token=<redacted>&b=2"},
        {"https://h/p?ACCESS_TOKEN=x%2By", "https://h/p?ACCESS_TOKEN=<redacted>"},
        {"open x://y?appkey=k1;refresh_token=r2 -> app", "open x://y?appkey=<redacted>;refresh_token=<redacted> -> app"},
        {"client_secret=s3cr3t&password=hunter2", "client_secret=<redacted>&password=<redacted>"},
        // JSON and script object literals, escaped inside a script's string too.
        {R"({"access_token":"t-1","uid":"7"})", R"({"access_token":"<redacted>","uid":"7"})"},
        {R"(f("{\"token\": \"t 2\", \"n\": 1}"))", R"(f("{\"token\": \"<redacted>\", \"n\": 1}"))"},
        {"init({'appKey': 'k-9', 'name': 'n'})", "init({'appKey': '<redacted>', 'name': 'n'})"},
        {R"({"api_key": 12345, "x": 1})", R"({"api_key": <redacted>, "x": 1})"},
        // Percent-encoded, once or more (a sign-in's URL handed on inside another URL or a script's argument).
        {"handleAuthorizeResult('k%3A%2F%2Fauth%2F%3F%23access_token%3DT0k%2B1%26expires_in%3D7200')",
         "handleAuthorizeResult('k%3A%2F%2Fauth%2F%3F%23access_token%3D<redacted>%26expires_in%3D7200')"},
        {"b://x?p0=%7B%22urlStr%22%3A%22k%253A%252F%252Fx%253Ftoken%253DT2%2526a%253D1%22%7D&",
         "b://x?p0=%7B%22urlStr%22%3A%22k%253A%252F%252Fx%253Ftoken%253D<redacted>%2526a%253D1%22%7D&"},
        {"b://x?p0=%7B%22access_token%22%3A%22T3%22%2C%22n%22%3A1%7D", "b://x?p0=%7B%22access_token%22%3A%22<redacted>%22%2C%22n%22%3A1%7D"},
        {"a?token%3D", "a?token%3D"},
        {"a?token%3Dx%", "a?token%3D<redacted>"},
        {"tokens%3D3%26key%3Dk%25", "tokens%3D3%26key%3Dk%25"},
        // Cookie headers: the rest of the line.
        {"Cookie: sid=1; theme=dark", "Cookie: <redacted>"},
        {"a\nSet-Cookie: sid=2; Path=/\nb", "a\nSet-Cookie: <redacted>\nb"},
        // Not secrets: names that only contain a secret word, words without a value, code with spaces.
        {"tokens=3&keyboard=on", "tokens=3&keyboard=on"},
        {"the token expired; key: none", "the token expired; key: none"},
        {"var token = read();", "var token = read();"},
        {"var token = other.token;", "var token = other.token;"},
        {"{\n    accessToken = abc123;\n    usid = 42;\n}", "{\n    accessToken = <redacted>;\n    usid = 42;\n}"},
        {"f('token', 1)", "f('token', 1)"},
        {"push 0.7s key=animation layer=View", "push 0.7s key=animation layer=View"},
        // A script's assignment of a quoted text.
        {"kestrel.oauth.accessToken = 'tk-1';", "kestrel.oauth.accessToken = '<redacted>';"},
        {"token=", "token="},
        {"token=<redacted>", "token=<redacted>"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(redactSecretsForLog(c.text), c.shown) << c.text;
}

TEST(LogText, RememberedSecretsAreRedactedWherever) {
    platform::addLogSecret("tok-5f3a9e");
    platform::addLogSecret("abc");  // too short to tell from ordinary text: ignored
    EXPECT_EQ(redactSecretsForLog("kestrel.result.loginComplete('tok-5f3a9e','o1',7200)"),
              "kestrel.result.loginComplete('<redacted>','o1',7200)");
    EXPECT_EQ(redactSecretsForLog("abc xtok-5f3a9ex"), "abc x<redacted>x");

    platform::LogCapture log;
    platform::logEvent("script", "loginComplete('tok-5f3a9e')");
    platform::logEvent("navigation", "auth://x#access_token=q1w2e3 allowed");
    EXPECT_EQ(log.messages("script"), std::vector<std::string>{"loginComplete('<redacted>')"});
    EXPECT_EQ(log.messages("navigation"), std::vector<std::string>{"auth://x#access_token=<redacted> allowed"});
}

TEST(LogText, LongTextsAreCutWithTheirSize) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string exact(200, 'a');
    const std::string over(201, 'b');
    // "é" is two bytes: a cut at 200 would fall inside the 100th.
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;
    };
    const Case cases[] = {
        {"short", 200, "short"},
        {exact, 200, exact},
        {over, 200, std::string(200, 'b') + ellipsis + " (201 bytes)"},
        {std::string(8000, 'c'), 10, std::string(10, 'c') + ellipsis + " (8000 bytes)"},
        {"x" + accents, 200, "x" + accents.substr(0, 198) + ellipsis + " (301 bytes)"},
        // Redacted before the cut, so no part of a secret is shown; the size is the original text's.
        {"u?access_token=" + std::string(300, 'T') + "&x=" + std::string(40, 'y'), 30,
         "u?access_token=<redacted>&x=yy" + ellipsis + " (358 bytes)"},
        {std::string(20, 'p') + "&token=" + std::string(40, 'S'), 30,
         std::string(20, 'p') + "&token=<re" + ellipsis + " (67 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(summarizeForLog(c.text, c.limit), c.shown) << c.text.substr(0, 40);
}

// What cutting the whole redacted text shows (log.h): the reference a cut line must equal.
std::string cutOfWhole(const std::string& text, std::size_t limit) {
    std::string whole = redactSecretsForLog(text);
    if (whole.size() <= limit) return whole;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
    return whole.substr(0, cut) + "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
}

// A cut line redacts only the start of the text, yet shows exactly what cutting the whole redacted text shows: a
// secret at, before, after or across the cut, written plainly, percent-encoded or remembered, never shows in part.
TEST(LogText, CutLinesRedactOnlyTheirStartAndNeverShowPartOfASecret) {
    const std::string remembered = "straddle-5ecret-42";  // 18 bytes
    const std::string longRemembered(150, 'L');
    platform::addLogSecret(remembered);
    platform::addLogSecret(longRemembered);
    const std::string p(40, 'p'), tail(500, 't');
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string shown;  // "" when the reference alone says it
        std::string secret; // no 4 bytes of it may show
    };
    const Case cases[] = {
        // A parameter's value across the cut, starting at it, ending at it; its name across the cut.
        {p.substr(0, 20) + "&token=S3CRETVALUE&" + tail, 30, p.substr(0, 20) + "&token=<re" + ellipsis + " (539 bytes)",
         "S3CRETVALUE"},
        {p.substr(0, 23) + "&token=S3CRETVALUE&" + tail, 30, p.substr(0, 23) + "&token=" + ellipsis + " (542 bytes)",
         "S3CRETVALUE"},
        {p.substr(0, 12) + "&token=S3CRETVALUE&" + tail, 30, "", "S3CRETVALUE"},
        {p.substr(0, 25) + "&access_token=S3CRETVALUE&" + tail, 30,
         p.substr(0, 25) + "&acce" + ellipsis + " (551 bytes)", "S3CRETVALUE"},
        // Quoted values whose closing quote lies far past the cut.
        {"{\"token\":\"" + std::string(400, 'Q') + "\",\"n\":1}" + tail, 12, "", std::string(400, 'Q')},
        {"init({'appKey': '" + std::string(400, 'Q') + "'})", 30, "", std::string(400, 'Q')},
        // Percent-encoded, once and twice, with the cut inside the encoded separator or the value.
        {"b://x?p0=%7B%22access_token%22%3A%22T0PSECRET%22%7D" + tail, 40, "", "T0PSECRET"},
        {"b://x?p0=%7B%22access_token%22%3A%22T0PSECRET%22%7D" + tail, 45, "", "T0PSECRET"},
        {"k%253A%252F%252Fx%253Ftoken%253DT0PSECRET%2526a%253D1" + tail, 33, "", "T0PSECRET"},
        {"k%3A%2F%2Fauth%2F%3F%23access_token%3DT0PSECRET%26expires_in%3D7200" + tail, 40, "", "T0PSECRET"},
        // A cookie header's value across the cut.
        {p.substr(0, 22) + "\nCookie: sid=S3CRETVALUE\n" + tail, 30, "", "S3CRETVALUE"},
        // A remembered secret across the cut, starting at it, ending at it.
        {p.substr(0, 25) + remembered + tail, 30, p.substr(0, 25) + "<reda" + ellipsis + " (543 bytes)", remembered},
        {p.substr(0, 30) + remembered + tail, 30, p.substr(0, 30) + ellipsis + " (548 bytes)", remembered},
        {p.substr(0, 12) + remembered + tail, 30, p.substr(0, 12) + "<redacted>" + tail.substr(0, 8) + ellipsis +
                                                      " (530 bytes)", remembered},
        // Remembered secrets that shrink the text far below the cut: more of it is read.
        {longRemembered + longRemembered + longRemembered + longRemembered + "-" + tail, 30,
         "<redacted><redacted><redacted>" + ellipsis + " (1101 bytes)", longRemembered},
        {longRemembered + "=" + longRemembered + "&" + tail, 50, "", longRemembered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60) + " cut at " + std::to_string(c.limit));
        const std::string shown = summarizeForLog(c.text, c.limit);
        EXPECT_EQ(shown, cutOfWhole(c.text, c.limit));
        if (!c.shown.empty()) {
            EXPECT_EQ(shown, c.shown);
        }
        for (std::size_t at = 0; at + 4 <= c.secret.size(); ++at)
            EXPECT_EQ(shown.find(c.secret.substr(at, 4)), std::string::npos) << c.secret.substr(at, 4);
    }
    // Every cut of texts that mix them all agrees with the reference.
    const std::string mixed = "u?access_token=" + std::string(60, 'T') + "&x=" + remembered + "%26token%3D" +
                              std::string(30, 'E') + "&" + longRemembered + "\nCookie: c=1\n" + remembered + tail;
    for (std::size_t limit = 0; limit <= 320; ++limit)
        EXPECT_EQ(summarizeForLog(mixed, limit), cutOfWhole(mixed, limit)) << limit;
}

// Each sink is handed the line it writes: cut to its limit for the category, or whole; both redacted.
TEST(LogSinks, EachSinkIsHandedTheLineItWrites) {
    const std::string text = std::string(20, 'a') + "&token=S3CRET&" + std::string(100, 'b');
    platform::LogCapture whole;
    std::vector<std::string> categories, cut;
    const int id = platform::addLogSink(
        [&](std::string_view, std::string_view line) { cut.emplace_back(line); },
        [&](std::string_view category) {
            categories.emplace_back(category);
            return category == "script" ? std::size_t{30} : std::size_t{60};
        });
    platform::logEvent("script", text);
    platform::logEvent("url", text);
    platform::removeLogSink(id);
    EXPECT_EQ(categories, (std::vector<std::string>{"script", "url"}));
    EXPECT_EQ(cut, (std::vector<std::string>{summarizeForLog(text, 30), summarizeForLog(text, 60)}));
    EXPECT_EQ(cut[0], std::string(20, 'a') + "&token=<re\xE2\x80\xA6 (134 bytes)");
    EXPECT_EQ(whole.messages("script"), std::vector<std::string>{redactSecretsForLog(text)});
    EXPECT_EQ(whole.messages("url"), std::vector<std::string>{redactSecretsForLog(text)});
}

}  // namespace
