// The avatar program with `--apps jy` (and with `--apps jy,plaza`): opening an editor builds the JY-connect page from the shipped script
// package, in order: install, verification, the script files, the registrations, the scripts' initialisation.

#include "tests/support/avatar_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char* kOpenEditor = R"(advance 0.4
swipe left
swipe left
advance 0.3
tap Start
advance 1.6
tap man
advance 0.1
quit
)";

long find(const testsupport::AvatarRun& r, const std::string& prefix) {
    auto it = std::find_if(r.log.begin(), r.log.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    return it == r.log.end() ? -1 : long(it - r.log.begin());
}

// Opens an editor with the simulated apps given; the page is built in order.
testsupport::AvatarRun openEditorWith(const std::string& apps) {
    testsupport::TempDir home;
    testsupport::TempDir work;
    auto r = testsupport::runAvatar(home.path(), work.path(), kOpenEditor, {"--apps", apps});
    EXPECT_EQ(r.status, 0) << r.err;
    const long installed = find(r, "jyconnect: script package: installing the shipped package");
    const long verified = find(r, "jyconnect: script package: verified ");
    const long file = find(r, "jyconnect: script file init.js");
    const long registered = find(r, "script: SendCmd.createClass('oauth',");
    const long init = find(r, "script: kestrel.kauth.init('101947263');");
    EXPECT_GE(find(r, "jy-app: installed (version 2)"), 0);
    EXPECT_GE(installed, 0);
    EXPECT_GT(verified, installed);
    EXPECT_GT(file, verified);
    EXPECT_GT(registered, file);
    EXPECT_GT(init, registered);
    return r;
}

TEST(JYProgram, OpeningAnEditorRunsTheScriptPackage) {
    const auto r = openEditorWith("jy");
    EXPECT_LT(find(r, "plaza-app: installed"), 0);
}

TEST(JYProgram, WithThePlazaAppToo) {
    const auto r = openEditorWith("jy,plaza");
    EXPECT_GE(find(r, "plaza-app: installed (version 4)"), 0);
}

// A reply path of the callback scheme with one name ("/x/": the final "/" adds no component) is no sign-in reply:
// it goes to the session's own URL handling, the package's page.
TEST(JYProgram, AReplyPathOfOneNameReachesTheSessionsPage) {
    testsupport::TempDir home;
    testsupport::TempDir work;
    std::string script = kOpenEditor;
    script.insert(script.rfind("quit"), "openurl kestrel101947263://plapp/x/?generalpastboard=0\n");
    const auto r = testsupport::runAvatar(home.path(), work.path(), script, {"--apps", "jy"});
    ASSERT_EQ(r.status, 0) << r.err;
    const long page = find(r, "script: kestrel.localresult.handleAuthorizeResult("
                              "'kestrel101947263%3A%2F%2Fplapp%2Fx%2F%3Fgeneralpastboard%3D0')");
    const long init = find(r, "script: kestrel.kauth.init('101947263');");
    EXPECT_GE(init, 0);
    EXPECT_GT(page, init);
    EXPECT_LT(find(r, "jyconnect: reply message"), 0);
}

}  // namespace
