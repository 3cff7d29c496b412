#pragma once
// Verification of an unpacked script-package folder: the RSA signature of its manifest "verify.json"
// ("verify.signature", checked with the bundle certificate), then the SHA-1 of every file the manifest lists.

#include <optional>
#include <string>

// The program's RSA public key text (Base64 of a 1024-bit key's SubjectPublicKeyInfo). The verification only
// requires a key text to be present; the certificate in the resource bundle carries the key that checks.
extern const char* const kKestrelVerifyKeyText;

class KOSDKUpdateVerify {
public:
    // The file is a regular file (not a link) whose lower-case hexadecimal SHA-1 equals `expected` exactly. False
    // when either is missing.
    static bool verifyFile(const std::optional<std::string>& path, const std::optional<std::string>& expected);
    // The folder exists, the manifest's signature matches, the manifest is a non-empty object and every file it
    // lists (keys with their last "_" read as "."; keys naming a path fail) has its digest. Removes ".DS_STORE".
    static bool isNativeResourceFileValid(const std::string& folder);
};
