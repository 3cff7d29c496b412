/*
 * Checks package data against the key of the certificate in the resource bundle, and separately
 * handles RSA public key texts and their keychain items. For a check, checkSignature() finds the
 * bundle, reads the certificate and hands it to the platform with the data and the signature;
 * verify() reduces the outcome to yes or no. On the keychain side, setPublicKey() runs a text
 * through the Base64 decoder and a walk over its DER fields, then stores the inner key under the
 * attributes that lookup and removal also use. The class keeps no state of its own.
 */
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"

#include "platform/core/format.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/keychain.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/net/size_limits.h"

namespace {

// The six-bit value of a Base64 character, such as 0 for 'A', 26 for 'a' and 52 for '0'; -1 tells
// the decoder to skip it.
int base64Digit(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

// Skips a DER length field at `at`: one byte up to 0x80, else that byte and as many more as its low seven bits say.
bool skipLength(const platform::Bytes& bytes, std::size_t& at) {
    if (at >= bytes.size()) return false;
    // For 0x82 0x01 0x22 the low seven bits of 0x82 are 2, so `at` moves 3 bytes; for 0x0D it
    // moves 1. The length itself is passed over, not returned.
    at += bytes[at] > 0x80 ? 1 + (bytes[at] & 0x7F) : 1;
    // `at` may now equal the size, so a caller has to test it again before reading the next byte.
    return at <= bytes.size();
}

}  // namespace

std::optional<std::filesystem::path> kestrelResourceBundlePath() {
    // A bundle is a folder, which the bundle's resource lookup (files only) does not answer.
    const std::filesystem::path path = platform::Bundle::main().path() / "KestrelOpenApi_IOS_Bundle.bundle";
    if (!platform::isDirectory(path)) return std::nullopt;
    return path;
}

std::optional<platform::Bytes> KOSDKRSACryptor::dataWithBase64EncodedString(const std::string& text) {
    std::string out;
    unsigned accumulator = 0;
    int count = 0;
    for (char ch : text) {
        const int digit = base64Digit(ch);
        if (digit < 0) continue;
        // Four digits fill 24 bits, which are written as three bytes: "TWFu" has the digits 19,
        // 22, 5 and 46 and gives "Man".
        accumulator = (accumulator << 6) | static_cast<unsigned>(digit);
        if (++count == 4) {
            out += static_cast<char>((accumulator >> 16) & 0xFF);
            out += static_cast<char>((accumulator >> 8) & 0xFF);
            out += static_cast<char>(accumulator & 0xFF);
            accumulator = 0;
            count = 0;
        }
    }
    // Two digits hold 12 bits, of which the low 4 are filler: "TQ" is 19 and 16, together 1232,
    // and 1232 >> 4 is 77, "M". Three digits hold 18 bits with 2 of filler. A single left-over
    // digit has too few bits for a byte and is dropped.
    if (count == 2) {
        out += static_cast<char>((accumulator >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((accumulator >> 10) & 0xFF);
        out += static_cast<char>((accumulator >> 2) & 0xFF);
    }
    if (out.empty()) return std::nullopt;
    return platform::Bytes(std::move(out));
}

std::optional<std::string> KOSDKRSACryptor::hashValueForFile(const std::optional<platform::Bytes>& data) {
    if (!data) return std::nullopt;
    return platform::sha1Hex(data->view());
}

platform::Bytes KOSDKRSACryptor::getHashBytes(const platform::Bytes& data) { return platform::sha1(data); }

std::optional<platform::Bytes> KOSDKRSACryptor::getPublicKey(const platform::Bytes& certificate) {
    return platform::rsaPublicKeyOfCertificate(certificate);
}

bool KOSDKRSACryptor::verify(const std::optional<platform::Bytes>& data, const std::optional<std::string>& key,
                             const std::optional<platform::Bytes>& signature) {
    if (!data || !key || !signature) return false;
    const auto matches = checkSignature(*data, *signature);
    // A mismatch and a check that could not be made both end as false here; a caller that must
    // tell them apart uses checkSignature().
    return matches && *matches;
}

platform::Result<bool> KOSDKRSACryptor::checkSignature(const platform::Bytes& data, const platform::Bytes& signature) {
    // Each error built here has the same domain and code, so callers recognise an unusable
    // certificate by the domain and only the message tells the cases apart.
    const auto cannotUse = [](const std::string& why) {
        return platform::Error{kCertificateErrorDomain, 1, "the bundle's certificate cannot be used: " + why};
    };
    const auto bundlePath = kestrelResourceBundlePath();
    if (!bundlePath) return cannotUse("there is no resource bundle KestrelOpenApi_IOS_Bundle.bundle");
    const auto bundle = platform::Bundle::atPath(*bundlePath);
    // The resource lookup answers files only: a folder or nothing at the name is read all the same, for its reason.
    const std::filesystem::path certificatePath =
        (bundle ? bundle->pathForResource("public_key", "der") : std::nullopt).value_or(*bundlePath / "public_key.der");
    // The size limit of the package manifest bounds the certificate as well.
    const auto certificate = platform::readFile(certificatePath, platform::kMaxPackageManifestLength);
    if (!certificate) {
        // A read the system failed (the process's own trouble, the device, a folder on the way) says nothing about the
        // certificate, and keeps its error; only a certificate found missing or unusable cannot be used.
        if (!platform::isUnusableFile(certificate.error()) && !platform::isMissingFile(certificate.error()))
            return certificate.error();
        return cannotUse(certificate.error().message);
    }
    // The certificate's own key checks: the same key getPublicKey gives, without writing it out and reading it back.
    auto matches = platform::checkRsaSha1Signature(*certificate, data.view(), signature);
    // Only the error for a missing key is turned into a certificate error, since it is a property
    // of the file. Other errors, and the true or false of a completed check, are returned as they
    // came.
    if (!matches && matches.error().domain == platform::kCryptoErrorDomain &&
        matches.error().code == static_cast<std::int64_t>(platform::CryptoError::NoPublicKey))
        return cannotUse(certificatePath.string() + ": " + matches.error().message);
    return matches;
}

void KOSDKRSACryptor::setPublicKey(const std::optional<std::string>& key, const std::string& tag) {
    // The old item goes before the new text is looked at, so a text that fails to strip leaves the
    // tag without a key rather than with the earlier one.
    removeKey(tag);
    if (!key) return;
    const auto stripped = strippedPublicKey(*key);
    if (!stripped) return;
    platform::Dictionary attributes = keyQueryDictionary(tag);
    attributes.set(platform::kKeychainKeyClass, platform::kKeychainKeyClassPublic);
    (void)platform::Keychain::add(attributes, *stripped);
}

// The PEM header and footer have to be removed beforehand, because their letters are Base64 digits
// too: the "BE" of "BEGIN" would decode to a first byte of 0x04, where 0x30 is required.
std::optional<platform::Bytes> KOSDKRSACryptor::strippedPublicKey(const std::string& key) {
    std::string body;
    for (char ch : key)
        if (ch != '\r' && ch != '\n' && ch != ' ') body += ch;
    const auto bytes = dataWithBase64EncodedString(body);
    if (!bytes || bytes->size() < 2 || (*bytes)[0] != 0x30) return std::nullopt;
    std::size_t at = 1;
    if (!skipLength(*bytes, at)) return std::nullopt;
    // The algorithm identifier: a sequence of 15 bytes, then the bit string holding the key.
    if (at + 15 >= bytes->size() || (*bytes)[at] != 0x30 || (*bytes)[at + 15] != 0x03) return std::nullopt;
    // Steps over the 15 bytes of the identifier and the 0x03 tag. For a usual 2048-bit key the
    // outer header ends at 4, the tag is at 19, its length starts at 20, and the zero byte at 23
    // puts the key at 24.
    at += 16;
    // The first content byte of a bit string counts its unused bits; a key made of whole bytes has
    // 0 there.
    if (!skipLength(*bytes, at) || at >= bytes->size() || (*bytes)[at] != 0x00) return std::nullopt;
    ++at;
    return platform::Bytes(bytes->str().substr(at));
}

std::string KOSDKRSACryptor::strippedKey(const std::string& key, const std::string& header,
                                         const std::string& footer) {
    std::string text = key;
    for (const std::string* part : {&header, &footer}) {
        // An empty part is found at position 0 every time and erases nothing, so the loop below
        // would not end.
        if (part->empty()) continue;
        // Each search starts from the beginning again, which also removes an occurrence formed by
        // joining the text around an erased one.
        for (std::size_t at; (at = text.find(*part)) != std::string::npos;) text.erase(at, part->size());
    }
    std::string out;
    for (char ch : text)
        if (ch != '\r' && ch != '\n' && ch != ' ') out += ch;
    return out;
}

void KOSDKRSACryptor::removeKey(const std::string& tag) { (void)platform::Keychain::remove(keyQueryDictionary(tag)); }

std::optional<platform::Bytes> KOSDKRSACryptor::keyDataWithTag(const std::string& tag) {
    auto data = platform::Keychain::copyData(keyQueryDictionary(tag));
    if (!data) return std::nullopt;
    return std::move(data).value();
}

std::optional<platform::Bytes> KOSDKRSACryptor::keyRefWithTag(const std::string& tag) {
    auto data = keyDataWithTag(tag);
    if (!data || !platform::isRsaPublicKey(*data)) return std::nullopt;
    return data;
}

// Storing, finding and removing a key all start from these attributes, so a change here has to
// suit the items already stored under a tag.
platform::Dictionary KOSDKRSACryptor::keyQueryDictionary(const std::string& tag) {
    return platform::Dictionary{{platform::kKeychainClass, platform::kKeychainClassKey},
                                {platform::kKeychainKeyType, platform::kKeychainKeyTypeRSA},
                                {platform::kKeychainApplicationTag, platform::Bytes(tag)},
                                {platform::kKeychainAccessible, platform::kKeychainAccessibleWhenUnlocked}};
}

// Both markers must occur, in whatever place or order. A PKCS#1 text does not match by accident,
// since "RSA " stands between "BEGIN " and "PUBLIC" in its header.
bool KOSDKRSACryptor::isX509PublicKey(const std::string& key) {
    return key.find(X509PublicHeader()) != std::string::npos && key.find(X509PublicFooter()) != std::string::npos;
}

bool KOSDKRSACryptor::isPKCS1PublicKey(const std::string& key) {
    return key.find(PKCS1PublicHeader()) != std::string::npos && key.find(PKCS1PublicFooter()) != std::string::npos;
}

std::string KOSDKRSACryptor::publicKeyIdentifierWithTag(const std::optional<std::string>& tag) {
    std::string identifier = platform::Bundle::main().bundleIdentifier() + ".publicKey";
    // For the bundle identifier "a.b" and the tag "c" the result is "a.b.publicKey.c"; an empty
    // tag still adds its dot, unlike a missing one.
    if (tag) identifier += "." + *tag;
    return identifier;
}
