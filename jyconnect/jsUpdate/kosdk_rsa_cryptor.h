#pragma once
// RSA helpers of the script-package verification: SHA-1, the signature check with the public key of the
// certificate "public_key.der" in the resource bundle "KestrelOpenApi_IOS_Bundle.bundle", a lenient Base64
// decoding, PEM texts of RSA public keys, and keys kept in the keychain under a tag. The digests and the RSA check
// are the platform's crypto.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <filesystem>
#include <optional>
#include <string>

class KOSDKRSACryptor {
public:
    // Base64 with the RFC 4648 alphabet; every other character ("=" and white space included) is skipped; a final
    // group of 2 or 3 characters gives 1 or 2 bytes. Nothing when no byte results.
    static std::optional<platform::Bytes> dataWithBase64EncodedString(const std::string& text);
    // Lower-case hexadecimal SHA-1 (40 characters); nothing for no data.
    static std::optional<std::string> hashValueForFile(const std::optional<platform::Bytes>& data);
    // SHA-1, 20 bytes.
    static platform::Bytes getHashBytes(const platform::Bytes& data);
    // The public key (PKCS#1 bytes) of a DER certificate; nothing when there is none. Validity is not checked.
    static std::optional<platform::Bytes> getPublicKey(const platform::Bytes& certificate);
    // RSASSA-PKCS1-v1_5 with SHA-1 of `data`, checked with the bundle certificate's key. False when any argument is
    // missing, the certificate or its key is missing, or the signature does not match. The key text only has to be
    // present.
    static bool verify(const std::optional<platform::Bytes>& data, const std::optional<std::string>& key,
                       const std::optional<platform::Bytes>& signature);
    // The check of verify() with its reason kept: true or false when the signature was checked with the bundle
    // certificate's key (false: it does not match). Otherwise no check could be made, which says nothing about the
    // signature: the certificate's read failed for the process's own trouble (out of descriptors or memory: the read's
    // own error, domain "File"), the certificate cannot be used (missing, not a regular file, over its size, no RSA key
    // in it: kCertificateErrorDomain), or libcrypto failed on its own (platform::checkRsaSha1Signature).
    static platform::Result<bool> checkSignature(const platform::Bytes& data, const platform::Bytes& signature);
    // The errors of a bundle certificate that cannot be used: no package can be checked with it.
    static constexpr const char* kCertificateErrorDomain = "BundleCertificate";

    // Replaces the keychain item of the tag with the stripped key of the text (no item when the text is missing or
    // does not strip).
    static void setPublicKey(const std::optional<std::string>& key, const std::string& tag);
    // A PEM body (Base64 of an X.509 SubjectPublicKeyInfo) -> the PKCS#1 key bytes inside; nothing on any mismatch.
    static std::optional<platform::Bytes> strippedPublicKey(const std::string& key);
    // The text without the header, the footer, line ends and spaces.
    static std::string strippedKey(const std::string& key, const std::string& header, const std::string& footer);
    static void removeKey(const std::string& tag);
    static std::optional<platform::Bytes> keyDataWithTag(const std::string& tag);
    // The key item's data when it is a usable RSA public key.
    static std::optional<platform::Bytes> keyRefWithTag(const std::string& tag);
    static platform::Dictionary keyQueryDictionary(const std::string& tag);
    static bool isX509PublicKey(const std::string& key);
    static bool isPKCS1PublicKey(const std::string& key);
    static std::string X509PublicHeader() { return "-----BEGIN PUBLIC KEY-----"; }
    static std::string X509PublicFooter() { return "-----END PUBLIC KEY-----"; }
    static std::string PKCS1PublicHeader() { return "-----BEGIN RSA PUBLIC KEY-----"; }
    static std::string PKCS1PublicFooter() { return "-----END RSA PUBLIC KEY-----"; }
    static std::string publicKeyIdentifier() { return publicKeyIdentifierWithTag(std::nullopt); }
    static std::string publicKeyIdentifierWithTag(const std::optional<std::string>& tag);
};

// The JY-connect resource bundle "KestrelOpenApi_IOS_Bundle.bundle" inside the application's bundle, when present.
std::optional<std::filesystem::path> kestrelResourceBundlePath();
