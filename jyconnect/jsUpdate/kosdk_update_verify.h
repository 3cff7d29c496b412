#pragma once
// Verification of an unpacked script-package folder: the RSA signature of its manifest "verify.json"
// ("verify.signature", checked with the bundle certificate), then the SHA-1 of every file the manifest lists.

#include "platform/core/result.h"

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
    // lists (keys with their last "_" read as "."; keys naming a path fail) has its digest; then ".DS_STORE" is
    // removed. Otherwise why not, logged: the package's own fault (isPackageFault: a signature or digest that does
    // not match, a manifest that lists nothing, a file that is missing or cannot be used), or why the check could not
    // be made, which says nothing about the package: the read's own error when a read of the package or of the bundle's
    // certificate failed for the process's trouble or a folder that changed under it (see judgeRead), a bundle
    // certificate that cannot be used (isCertificateUnusable), or libcrypto's own failure
    // (KOSDKRSACryptor::checkSignature).
    static platform::Status isNativeResourceFileValid(const std::string& folder);
    // Whether a failed check of isNativeResourceFileValid is the package's own fault (platform::contentsError): only
    // then may the package be set aside.
    static bool isPackageFault(const platform::Error& why);
    // Whether it failed because the bundle's certificate cannot be used: no package can be checked with it.
    static bool isCertificateUnusable(const platform::Error& why);
    // What a failed read of one of the package's files says about the package: its own fault when the reader found
    // nothing at the file's name in the package's folder or found what is there unusable (platform::isMissingFile,
    // platform::isUnusableFile: a link, a pipe, over its limit), a contentsError naming the read's reason; otherwise
    // (the process's trouble, the device, a folder on the way that failed or changed under the reader) the read's
    // error as it is.
    static platform::Error judgeRead(const platform::Error& readError);
};
