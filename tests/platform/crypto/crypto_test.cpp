/*
 * Checks the digests, AES-128-CBC, RSA signature checks, random bytes and UUIDs. Digests and two
 * AES blocks are compared with fixed values, while the other AES tests rely on round trips and on
 * properties of CBC. The RSA tests share one temporary folder in which the openssl command line
 * makes keys, certificates and signatures before the first of them runs, so they need that program
 * and a shell. Failures are tested as closely as successes: wrong sizes must give a particular
 * error code, and damaged signatures or certificates must never verify.
 */
#include "platform/crypto/crypto.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

using namespace platform;
using testsupport::TempDir;

namespace {

// EVP_EncodeBlock writes four characters for every three input bytes, rounded up, and then a
// terminating NUL, which is why the buffer has one byte more. For 16 bytes that is 4 * 6 + 1 = 25,
// of which 24 are text.
std::string base64(const Bytes& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const int n = EVP_EncodeBlock(target, bytes.data(), static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so this cuts it off; otherwise comparisons with the
    // expected text would fail.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Takes the characters as they stand and decodes nothing. The key below looks like hexadecimal,
// but its 16 characters are the 16 key bytes that AES-128 needs; decoded, they would give only 8.
Bytes ascii(const char* text) { return Bytes(std::string(text)); }

// The key and initialisation vector of the reference vectors.
const Bytes kKey = ascii("25C6F890591989D1");
const Bytes kIv = ascii("hZ3.rp7/Ke+W519a");

}  // namespace

// ---- Digests ----

TEST(Digest, MatchesReferenceValues) {
    // The empty input is hashed in both cases of hexadecimal; the call without a case argument
    // shows that lower case is the default.
    EXPECT_EQ(md5Hex("", HexCase::Upper), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex(std::string("\0", 1)), "93b885adfe0da089cdf634904fd59f71");  // bytes, not a C string
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex("abc", HexCase::Upper), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    // The raw digests are 16 and 20 bytes, half the length of their hexadecimal text, and encoding
    // the raw SHA-1 must give the same text as the direct call.
    EXPECT_EQ(md5(ascii("abc")).size(), 16u);
    EXPECT_EQ(sha1(ascii("abc")).size(), 20u);
    EXPECT_EQ(hexEncode(sha1(ascii("abc"))), sha1Hex("abc"));
}

// ---- AES ----

TEST(Aes, MatchesReferenceVectors) {
    // One full block in gives one block out, hence 24 base64 characters. A padding block would
    // make it 32 bytes and 44 characters, so this comparison also fails if padding is ever
    // switched on.
    auto zeros = aes128CbcEncrypt(kKey, kIv, Bytes(std::string(16, '\0')));
    ASSERT_TRUE(zeros.ok()) << zeros.error().message;
    EXPECT_EQ(base64(*zeros), "twp2cVynxtTCLBLw6yWlOw==");

    // Three letters and 13 zero bytes make up the 16 bytes; the caller fills the block, because
    // the cipher accepts whole blocks only.
    auto abc = aes128CbcEncrypt(kKey, kIv, Bytes(std::string("abc") + std::string(13, '\0')));
    ASSERT_TRUE(abc.ok()) << abc.error().message;
    EXPECT_EQ(base64(*abc), "sP0+k0fZ0SxUAHwyyY6Geg==");
}

TEST(Aes, DecryptRestoresThePlainTextWithItsZeroFill) {
    // The JSON text is 9 bytes long, so 7 zeros complete the first block and the x's form a
    // second, 32 bytes in all. With the zeros in the middle, a decrypt that stripped them or
    // stopped at the first one would be noticed.
    const Bytes plain(std::string("{\"k\":\"v\"}") + std::string(7, '\0') + std::string(16, 'x'));
    auto cipher = aes128CbcEncrypt(kKey, kIv, plain);
    ASSERT_TRUE(cipher.ok());
    EXPECT_EQ(cipher->size(), plain.size());  // no padding block added
    auto back = aes128CbcDecrypt(kKey, kIv, *cipher);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, plain);
}

TEST(Aes, ChainsBlocks) {
    // In CBC the second block is the first block's cipher text used as the IV of the second.
    const Bytes first(std::string(16, 'A'));
    const Bytes second(std::string(16, 'B'));
    Bytes both = first;
    both.append(second);
    auto whole = aes128CbcEncrypt(kKey, kIv, both);
    auto head = aes128CbcEncrypt(kKey, kIv, first);
    ASSERT_TRUE(whole.ok() && head.ok());
    // The first block's cipher text stands in for the initialisation vector, so this separate call
    // must produce exactly the second half of the joined result.
    auto tail = aes128CbcEncrypt(kKey, *head, second);
    ASSERT_TRUE(tail.ok());
    Bytes expected = *head;
    expected.append(*tail);
    EXPECT_EQ(*whole, expected);
}

TEST(Aes, ShortAndLongInputsAgree) {
    // Short inputs and long ones take different routes through libcrypto; in CBC the cipher text of a prefix is the
    // prefix of the cipher text, so each length must match the longest input's cipher text cut to it.
    std::string text;
    // The cast keeps the low eight bits, so i = 37 gives 262 - 256 = 6. As 7 is odd, the sequence
    // repeats only after 256 bytes, and neighbouring blocks differ; a swapped or repeated block
    // would show.
    for (int i = 0; i < 1024; ++i) text.push_back(static_cast<char>(i * 7 + 3));
    auto whole = aes128CbcEncrypt(kKey, kIv, Bytes(text));
    ASSERT_TRUE(whole.ok());
    // Each size is a multiple of 16, as the cipher demands. They run from a single block to one
    // block short of the whole, with 240, 256 and 272 lying one block apart.
    for (std::size_t size : {16u, 240u, 256u, 272u, 512u, 1008u}) {
        auto cipher = aes128CbcEncrypt(kKey, kIv, Bytes(text.substr(0, size)));
        ASSERT_TRUE(cipher.ok()) << size;
        EXPECT_EQ(cipher->str(), whole->str().substr(0, size)) << size;
        // Decryption is checked at each length too, since a matching cipher text says nothing
        // about the way back.
        auto back = aes128CbcDecrypt(kKey, kIv, *cipher);
        ASSERT_TRUE(back.ok()) << size;
        EXPECT_EQ(back->str(), text.substr(0, size)) << size;
    }
    auto back = aes128CbcDecrypt(kKey, kIv, *whole);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->str(), text);
}

TEST(Aes, RejectsBadSizes) {
    const Bytes block(std::string(16, 'z'));
    // Each case spoils just one of the three arguments and leaves the others valid, so the
    // expected code can only come from that one. No case settles which error wins when several are
    // wrong.
    struct Case {
        Bytes key, iv, input;
        CryptoError code;
    };
    // The 32-byte key would suit AES-256, but these functions are fixed to AES-128 and must refuse
    // it instead of changing the cipher or cutting the key.
    const Case cases[] = {
        {kKey, kIv, Bytes(std::string(15, 'z')), CryptoError::BadLength},
        {kKey, kIv, Bytes(std::string(17, 'z')), CryptoError::BadLength},
        {kKey, kIv, Bytes(std::string(1, 'z')), CryptoError::BadLength},
        {Bytes(std::string(15, 'k')), kIv, block, CryptoError::BadKey},
        {Bytes(std::string(32, 'k')), kIv, block, CryptoError::BadKey},
        {Bytes(), kIv, block, CryptoError::BadKey},
        {kKey, Bytes(std::string(8, 'i')), block, CryptoError::BadIv},
        {kKey, Bytes(), block, CryptoError::BadIv},
    };
    for (const Case& c : cases) {
        // Both directions must make the same checks and report the same codes.
        for (bool encrypt : {true, false}) {
            auto result = encrypt ? aes128CbcEncrypt(c.key, c.iv, c.input) : aes128CbcDecrypt(c.key, c.iv, c.input);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().domain, kCryptoErrorDomain);
            // The error carries its code as a plain 64-bit integer, so the enumerator is cast
            // before comparing.
            EXPECT_EQ(result.error().code, static_cast<std::int64_t>(c.code))
                << result.error().message << " key " << c.key.size() << " iv " << c.iv.size() << " input "
                << c.input.size();
            EXPECT_FALSE(result.error().message.empty());
        }
    }
    // No blocks at all is a whole number of blocks.
    auto empty = aes128CbcEncrypt(kKey, kIv, Bytes());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

// ---- RSA signatures ----

// Keys, certificates and signatures made once with the openssl command line in a temporary folder.
class RsaSignature : public ::testing::Test {
protected:
    // Runs once for the whole suite, because making RSA keys is slow. The order matters: path()
    // dereferences dir_, and the data file and the signer's key must exist before anything can be
    // signed. The tests only read these shared files, which keeps them independent of each other's
    // order.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        const std::string data =
            "{\"version\":\"1.0.3\",\"files\":{\"init.js\":\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"}}";
        testsupport::writeFile(path("verify.json"), data);
        makeCertificate("rsa:2048", "signer");
        makeCertificate("rsa:2048", "other");
        makeCertificate("ec -pkeyopt ec_paramgen_curve:prime256v1", "ec");
        // Both signatures use the same key and the same data and differ only in the digest, so a
        // test can tell a wrong digest from a wrong key.
        run("openssl dgst -sha1 -sign " + path("signer.key") + " -out " + path("sha1.sig") + " " + path("verify.json"));
        run("openssl dgst -sha256 -sign " + path("signer.key") + " -out " + path("sha256.sig") + " " +
            path("verify.json"));
    }
    static void TearDownTestSuite() {
        // Deleting the object here ties the folder's life to the suite; the null stops a later use
        // from reaching a deleted object.
        delete dir_;
        dir_ = nullptr;
    }

    static std::string path(const std::string& name) { return (*dir_ / name).string(); }
    static Bytes file(const std::string& name) { return Bytes(testsupport::readFile(*dir_ / name)); }

    // Leaves a private key and a self-signed certificate under the given name. With -nodes the key
    // is stored without a passphrase, so the later signing commands need no input; the certificate
    // is written as DER, the form the tests hand to the verifier. keyKind is pasted in as it is
    // and may bring further options, as the EC call does.
    static void makeCertificate(const std::string& keyKind, const std::string& name) {
        run("openssl req -x509 -newkey " + keyKind + " -nodes -subj /CN=avatar-test -days 2 -keyout " +
            path(name + ".key") + " -outform DER -out " + path(name + ".der"));
    }

    // Must return void, because ASSERT_EQ leaves the function with a plain return. The command's
    // output goes to a log that each run overwrites and that is printed on failure; the empty
    // standard input keeps openssl from waiting for an answer.
    static void run(const std::string& command) {
        const std::string log = path("openssl.log");
        const int status = std::system((command + " >" + log + " 2>&1 </dev/null").c_str());
        ASSERT_EQ(status, 0) << command << "\n" << testsupport::readFile(log);
    }

    static TempDir* dir_;
};

TempDir* RsaSignature::dir_ = nullptr;

TEST_F(RsaSignature, VerifiesAgainstTheMatchingCertificate) {
    const Bytes certificate = file("signer.der");
    const Bytes signature = file("sha1.sig");
    const std::string data = testsupport::readFile(*dir_ / "verify.json");
    // A 2048-bit key gives signatures of 2048 / 8 = 256 bytes; another size would mean that the
    // set-up went wrong, not the verifier.
    ASSERT_EQ(signature.size(), 256u);
    EXPECT_TRUE(verifyRsaSha1Signature(certificate, data, signature));
}

TEST_F(RsaSignature, FailsAfterOneFlippedByte) {
    const Bytes certificate = file("signer.der");
    const Bytes signature = file("sha1.sig");
    const std::string data = testsupport::readFile(*dir_ / "verify.json");
    // The first, middle and last bytes, 0, 128 and 255 of the 256. Each turn starts from a fresh
    // copy, so only one bit differs from the good signature.
    for (std::size_t at : {std::size_t{0}, signature.size() / 2, signature.size() - 1}) {
        Bytes flipped = signature;
        flipped.str()[at] = static_cast<char>(flipped.str()[at] ^ 0x01);
        EXPECT_FALSE(verifyRsaSha1Signature(certificate, data, flipped)) << "signature byte " << at;
    }
    std::string changed = data;
    // Byte 5 is the s of "version", which becomes r. The text stays well-formed JSON, so only the
    // signature can give the change away.
    changed[5] = static_cast<char>(changed[5] ^ 0x01);
    EXPECT_FALSE(verifyRsaSha1Signature(certificate, changed, signature)) << "data byte 5";
}

TEST_F(RsaSignature, FailsWithAnotherKeyOrDigest) {
    const std::string data = testsupport::readFile(*dir_ / "verify.json");
    EXPECT_FALSE(verifyRsaSha1Signature(file("other.der"), data, file("sha1.sig")));
    // The right key over the right data, but with a SHA-256 digest: the digest named inside the
    // signature has to match as well.
    EXPECT_FALSE(verifyRsaSha1Signature(file("signer.der"), data, file("sha256.sig")));
    EXPECT_FALSE(verifyRsaSha1Signature(file("ec.der"), data, file("sha1.sig")));  // not an RSA key
}

TEST_F(RsaSignature, GarbageNeverVerifies) {
    const Bytes certificate = file("signer.der");
    const Bytes signature = file("sha1.sig");
    const std::string data = testsupport::readFile(*dir_ / "verify.json");

    Bytes truncated(std::string(certificate.view().substr(0, certificate.size() / 2)));
    Bytes trailing = certificate;
    // The length is passed because the literal's only character is a NUL. A certificate followed
    // by even one extra byte must be refused.
    trailing.append("\0", 1);
    for (const Bytes& badCertificate : {Bytes(), randomBytes(300), truncated, trailing, signature})
        EXPECT_FALSE(verifyRsaSha1Signature(badCertificate, data, signature)) << badCertificate.size();

    // One byte short here and one byte too long below: a signature must be exactly as long as the
    // key's 256 bytes.
    Bytes shortSignature(std::string(signature.view().substr(0, 255)));
    Bytes longSignature = signature;
    longSignature.append("\x01", 1);
    for (const Bytes& badSignature : {Bytes(), randomBytes(256), shortSignature, longSignature, Bytes{0}})
        EXPECT_FALSE(verifyRsaSha1Signature(certificate, data, badSignature)) << badSignature.size();
}

// The check says whether it was made: a signature checked and found wrong (malformed ones included) is an answer, a
// certificate that gives no RSA key is no check at all, and says so, since it says nothing about the signature.
TEST_F(RsaSignature, TheCheckTellsAWrongSignatureFromACheckThatCouldNotBeMade) {
    const std::string data = testsupport::readFile(*dir_ / "verify.json");
    const Bytes certificate = file("signer.der");
    const Bytes signature = file("sha1.sig");
    Bytes flipped = signature;
    flipped.str()[7] = static_cast<char>(flipped.str()[7] ^ 0x01);
    const struct {
        const char* what;
        Bytes certificate;
        Bytes signature;
        std::optional<bool> matches;  // nothing: no check could be made
    } cases[] = {
        {"the signer's signature", certificate, signature, true},
        {"a flipped byte", certificate, flipped, false},
        {"another key's certificate", file("other.der"), signature, false},
        {"a SHA-256 signature", certificate, file("sha256.sig"), false},
        {"a cut signature", certificate, Bytes(std::string(signature.view().substr(0, 100))), false},
        {"no signature", certificate, Bytes(), false},
        {"an EC certificate", file("ec.der"), signature, std::nullopt},
        {"garbage for a certificate", randomBytes(300), signature, std::nullopt},
        {"no certificate", Bytes(), signature, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<bool> checked = checkRsaSha1Signature(c.certificate, data, c.signature);
        // The plain bool form folds both "wrong" and "could not check" into false; only the Result
        // form keeps them apart.
        EXPECT_EQ(verifyRsaSha1Signature(c.certificate, data, c.signature), c.matches.value_or(false));
        // Tests whether an answer is expected, not whether it is true: an expected false also
        // takes this branch and needs a successful result holding false.
        if (c.matches) {
            ASSERT_TRUE(checked.ok()) << checked.error().message;
            EXPECT_EQ(*checked, *c.matches);
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().domain, kCryptoErrorDomain);
            EXPECT_EQ(checked.error().code, static_cast<std::int64_t>(CryptoError::NoPublicKey));
            EXPECT_EQ(checked.error().message, "the certificate does not parse or holds no RSA key");
        }
    }
}

TEST_F(RsaSignature, TheCertificatesKeyVerifiesOnItsOwn) {
    const std::string data = testsupport::readFile(*dir_ / "verify.json");
    // Taking the key out once and checking with it must give the same answers as going through the
    // certificate.
    const auto key = rsaPublicKeyOfCertificate(file("signer.der"));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(isRsaPublicKey(*key));
    // The same bytes openssl writes as the PKCS#1 public key.
    run("openssl rsa -in " + path("signer.key") + " -RSAPublicKey_out -outform DER -out " + path("signer.pub"));
    EXPECT_EQ(*key, file("signer.pub"));
    EXPECT_TRUE(verifyRsaSha1SignatureWithKey(*key, data, file("sha1.sig")));
    // A single added space changes the digest, so the check must fail.
    EXPECT_FALSE(verifyRsaSha1SignatureWithKey(*key, data + " ", file("sha1.sig")));
    EXPECT_FALSE(verifyRsaSha1SignatureWithKey(*rsaPublicKeyOfCertificate(file("other.der")), data, file("sha1.sig")));
    EXPECT_FALSE(rsaPublicKeyOfCertificate(file("ec.der")).has_value());
    EXPECT_FALSE(rsaPublicKeyOfCertificate(Bytes("junk")).has_value());
    // A whole certificate contains an RSA key but is not one itself, so the two DER forms must not
    // be mixed up.
    EXPECT_FALSE(isRsaPublicKey(file("signer.der")));
    EXPECT_FALSE(verifyRsaSha1SignatureWithKey(Bytes(), data, file("sha1.sig")));
}

// ---- Randomness ----

TEST(Random, GivesFreshBytesOfTheAskedLength) {
    EXPECT_TRUE(randomBytes(0).empty());
    const Bytes a = randomBytes(32);
    const Bytes b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 bytes have a chance of 1 in 2^256, so a failure means the generator
    // repeats itself.
    EXPECT_NE(a, b);
    EXPECT_EQ(randomBytes(3 << 20).size(), std::size_t{3} << 20);  // more than one generator call
}

// 8-4-4-4-12 upper-case hexadecimal digits, version digit 4, variant digit 8, 9, A or B.
static bool isVersionFourUuid(const std::string& text) {
    // Checked first, since the fixed positions read below, up to 23, are only valid in a text of
    // full length.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // One comparison covers both mistakes: another character where a hyphen belongs, and a
        // hyphen where a digit belongs.
        if (hyphen != (ch == '-')) return false;
        if (!hyphen && !((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) return false;
    }
    // Position 14 opens the third group and holds the version; position 19 opens the fourth and
    // holds the variant.
    return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

TEST(Uuid, IsUpperCaseVersionFourText) {
    EXPECT_FALSE(isVersionFourUuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));  // checks the checker: version 1
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = uuidString();
        ASSERT_EQ(uuid.size(), 36u);
        EXPECT_TRUE(isVersionFourUuid(uuid)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so its full size proves that no two of the 200 were equal.
    EXPECT_EQ(seen.size(), 200u);
}
