// The client libraries' byte work side by side with the bare library doing the same job:
//   CipherEncrypt/CipherDecrypt  the share client's cipher (zero fill, AES-128-CBC, Base64) against raw OpenSSL EVP
//                                and EVP Base64;
//   Rc4, Gzip, Gunzip            the reporter's transforms against a plain RC4 loop (OpenSSL's default provider has
//                                no RC4) and raw zlib with the same parameters;
//   ZipCreate, ZipExtract        the zip writer and reader against raw minizip writing and reading the same files;
//   PackageVerify                the script-package check (signature of the manifest, SHA-1 of every file) against
//                                raw OpenSSL doing the same.
// scripts/bench runs it and prints each ratio (<System><Work>/<size> over Raw<Work>/<size>).
//
// Run by hand (an optimised build without sanitizers):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVATAR_TESTS=OFF -DAVATAR_BENCH=ON
//   ninja -C build-bench bench_clients && build-bench/bin/bench_clients

#include "TAL/tal4jc_cipher.h"
#include "jyconnect/jsUpdate/cz_zip_archive.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"
#include "jyconnect/jsUpdate/kosdk_update_verify.h"
#include "platform/foundation/files.h"
#include "share/client/ravazivu_cryptor.h"

#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own for the whole run.
struct BenchDir {
    // mkdtemp replaces the six X characters in place, so the pattern lives in a writable string,
    // and path is set only once the folder exists.
    BenchDir() {
        std::string pattern = (fs::temp_directory_path() / "avatar-bench-clients-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~BenchDir() {
        // The error_code overload reports a failed removal through ec instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// The folder is made on the first call and removed when the program exits, so files left by one
// benchmark function can be reused by the next. Names inside it therefore have to be distinct.
const fs::path& scratch() {
    static const BenchDir instance;
    return instance.path;
}

// Text that looks like what the libraries carry: JSON-ish ASCII with some repetition, `size` bytes.
std::string sampleText(std::size_t size) {
    std::string out;
    out.reserve(size);
    // Records are added until the text is at least `size` bytes, then the resize cuts it to the
    // exact length, often in the middle of a record. The same size gives the same bytes, which
    // lets separate benchmarks work on equal input. The factor varies the digits: i = 13 gives
    // 102947 % 100000 = 2947.
    for (std::size_t i = 0; out.size() < size; ++i)
        out += "{\"usid\":\"" + std::to_string(i * 7919 % 100000) + "\",\"name\":\"n" + std::to_string(i) + "\"},";
    out.resize(size);
    return out;
}

// A file that cannot be opened reads as an empty string; no error is raised here.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the share client's cipher ----

constexpr const char* kAppKey = "4f79f3af9214bb90";

std::string rawKey() {
    // The same key the cryptor derives: the first 16 upper-case hex digits of the application key's MD5.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(kAppKey, std::strlen(kAppKey), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string key;
    // Eight digest bytes give two digits each, so the key has the 16 bytes AES-128 takes. A byte
    // of 0x4F adds "4" and then "F".
    for (int i = 0; i < 8; ++i) {
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 15];
    }
    return key;
}

// AES-128-CBC without padding over whole blocks, either way.
std::string rawAes(bool encrypt, const std::string& key, std::string_view input) {
    // Without padding the output is as long as the input, so the buffer needs no spare block. The
    // input length has to be a multiple of 16.
    std::string out(input.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(RAVazivuCryptor::kIv.data()), encrypt ? 1 : 0);
    // Padding is on by default in EVP. Left on, decryption would hold back the last block until a
    // final call; with it off and whole blocks given, the single update below writes everything
    // and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Zero fill, then AES, then Base64, the same steps as the share client's cipher;
// ShareCipherEncrypt compares the two results before it times anything.
std::string rawEncrypt(const std::string& key, std::string_view text) {
    std::string padded(text);
    // Between 1 and 16 zero bytes are added, so a text that already ends on a block boundary grows
    // by a full block: 64 bytes become 80, and 60 become 64.
    padded.append(16 - padded.size() % 16, '\0');
    const std::string cipher = rawAes(true, key, padded);
    // Four characters for every three bytes begun, plus one for the terminating zero that
    // EVP_EncodeBlock writes. 80 cipher bytes need 4 * 27 + 1 = 109; the resize below drops the
    // terminator and leaves 108.
    std::string base64(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                        reinterpret_cast<const unsigned char*>(cipher.data()),
                                        static_cast<int>(cipher.size()));
    base64.resize(static_cast<std::size_t>(written));
    return base64;
}

// Undoes rawEncrypt except for the zero fill, which stays at the end of the returned text.
std::string rawDecrypt(const std::string& key, std::string_view base64) {
    std::string cipher(base64.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                                 reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    // A negative length means the input was not valid Base64.
    if (length < 0) std::abort();
    // EVP_DecodeBlock counts the "=" padding as zero bytes; the cipher text is a whole number of blocks.
    cipher.resize(static_cast<std::size_t>(length) / 16 * 16);
    return rawAes(false, key, cipher);
}

// The key and the text are made before the loop, so only the fill, the cipher and the Base64 are
// timed. DoNotOptimize keeps the compiler from dropping a result nobody reads.
void RawCipherEncrypt(benchmark::State& state) {
    const std::string key = rawKey();
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rawEncrypt(key, text));
}

void ShareCipherEncrypt(benchmark::State& state) {
    const RAVazivuCryptor cryptor(kAppKey);
    // The checks run before the timed loop. An error set here makes the loop run no iterations, so
    // a ratio is never taken between two ciphers that do different work.
    if (cryptor.aesKey() != rawKey()) state.SkipWithError("the bare cipher does not use the same key");
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    if (*cryptor.AES128Encrypt(text) != rawEncrypt(rawKey(), text)) state.SkipWithError("different cipher texts");
    for (auto _ : state) benchmark::DoNotOptimize(cryptor.AES128Encrypt(text));
}

void RawCipherDecrypt(benchmark::State& state) {
    const std::string key = rawKey();
    // Both decrypt benchmarks take their input from rawEncrypt, so they decode identical Base64.
    const std::string base64 = rawEncrypt(key, sampleText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(rawDecrypt(key, base64));
}

void ShareCipherDecrypt(benchmark::State& state) {
    const RAVazivuCryptor cryptor(kAppKey);
    const std::string base64 = rawEncrypt(rawKey(), sampleText(static_cast<std::size_t>(state.range(0))));
    if (*cryptor.AES128Decrypt(base64) != rawDecrypt(rawKey(), base64)) state.SkipWithError("different plain texts");
    for (auto _ : state) benchmark::DoNotOptimize(cryptor.AES128Decrypt(base64));
}

// ---- RC4 and gzip ----

void rawRc4(std::string& bytes) {
    // The state is rebuilt from the key on every call, so each call applies the same key stream
    // from its start, and the cost of the key schedule is part of the timing.
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    const std::string_view key = kTAL4JCRc4Key;
    unsigned char j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // The cast keeps j modulo 256, as RC4 requires: a sum of 260 becomes 4. The key is
        // repeated as often as needed to cover the 256 steps.
        j = static_cast<unsigned char>(j + s[i] + static_cast<unsigned char>(key[i % key.size()]));
        std::swap(s[i], s[j]);
    }
    unsigned char a = 0, b = 0;
    for (char& c : bytes) {
        a = static_cast<unsigned char>(a + 1);
        b = static_cast<unsigned char>(b + s[a]);
        std::swap(s[a], s[b]);
        // The index wraps modulo 256 as well, so entries of 200 and 100 select s[44]. Because the
        // stream is XORed in, a second call on the same bytes restores them.
        c = static_cast<char>(static_cast<unsigned char>(c) ^ s[static_cast<unsigned char>(s[a] + s[b])]);
    }
}

void RawRc4(benchmark::State& state) {
    std::string bytes = sampleText(static_cast<std::size_t>(state.range(0)));
    // Each pass works in place on the result of the one before, alternating between plain and
    // encrypted bytes. RC4 does the same steps whatever the content, so no fresh copy has to be
    // made and timed.
    for (auto _ : state) {
        rawRc4(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void TALRc4(benchmark::State& state) {
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    std::string check = text;
    rawRc4(check);
    // One pass over a copy of the text is compared with the plain loop's result, then the timed
    // passes carry on from those bytes.
    platform::Bytes bytes(text);
    tal4jcRc4(bytes);
    if (bytes.str() != check) state.SkipWithError("different RC4 streams");
    for (auto _ : state) {
        tal4jcRc4(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}

std::string rawGzip(const std::string& input) {
    z_stream stream{};
    // For zlib, window bits of 31 mean 15, a 32 KiB window, plus 16 for a gzip header and trailer
    // instead of the zlib ones.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for these settings, so it comes after the init. With
    // that much room a single deflate call with Z_FINISH can complete the stream, and any other
    // status stops the program.
    std::string out(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string rawGunzip(const std::string& input) {
    z_stream stream{};
    // Window bits of 47 are 15 plus 32, which lets inflate detect a gzip or a zlib header by
    // itself.
    inflateInit2(&stream, 47);
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    int status = Z_OK;
    // inflate returns Z_OK while there is more to do. The loop ends at the end of the stream or on
    // an error; input that breaks off early ends it with Z_BUF_ERROR, which the check after the
    // loop turns into an abort.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what this pass left unused, so the difference is the number of bytes it
        // produced.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) std::abort();
    return out;
}

void RawGzip(benchmark::State& state) {
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(rawGzip(text));
}

void TALGzip(benchmark::State& state) {
    const platform::Bytes input(sampleText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        platform::Bytes out;
        if (tal4jcGzip(input, &out) != 0) state.SkipWithError("gzip failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void RawGunzip(benchmark::State& state) {
    const std::string packed = rawGzip(sampleText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(rawGunzip(packed));
}

void TALGunzip(benchmark::State& state) {
    const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
    const platform::Bytes packed(rawGzip(text));
    platform::Bytes check;
    // The unpacked text is checked in full once; the timed passes below look only at the status.
    if (tal4jcGunzip(packed, &check) != 0 || check.str() != text) state.SkipWithError("gunzip differs");
    for (auto _ : state) {
        platform::Bytes out;
        if (tal4jcGunzip(packed, &out) != 0) state.SkipWithError("gunzip failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- zip archives: `count` files of 8 KiB in one folder ----

fs::path zipSource(std::size_t count) {
    // The count is part of the folder's name, so benchmarks asking for the same number of files
    // share one source folder and it is written once.
    const fs::path folder = scratch() / ("zip-source-" + std::to_string(count));
    if (!fs::exists(folder)) {
        fs::create_directories(folder);
        for (std::size_t i = 0; i < count; ++i) {
            std::ofstream out(folder / ("file" + std::to_string(i) + ".js"), std::ios::binary);
            // Each file is one byte longer than the last, 8192 to 8211 bytes for 20 files, so no
            // two are identical.
            out << sampleText(8192 + i);
        }
    }
    return folder;
}

std::vector<fs::path> sortedFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Directory iteration has no defined order; sorting gives the archive the same entry order on
    // every run. The order is by text, so file10.js comes before file2.js.
    std::sort(files.begin(), files.end());
    return files;
}

void rawZip(const fs::path& archive, const fs::path& folder) {
    // APPEND_STATUS_CREATE starts a new archive over the one already at the path, so repeated
    // passes do not pile up entries.
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip) std::abort();
    for (const auto& file : sortedFiles(folder)) {
        zip_fileinfo info{};
        const std::string bytes = readWhole(file);
        if (zipOpenNewFileInZip(zip, file.filename().c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            std::abort();
    }
    // zipClose writes the central directory, without which the archive cannot be read, so its
    // status counts as much as those of the writes.
    if (zipClose(zip, nullptr) != ZIP_OK) std::abort();
}

void rawUnzip(const fs::path& archive, const fs::path& destination) {
    unzFile zip = unzOpen(archive.c_str());
    if (!zip) std::abort();
    fs::create_directories(destination);
    int status = unzGoToFirstFile(zip);
    char buffer[16384];
    // The status leaves UNZ_OK once unzGoToNextFile has passed the last entry, which ends the
    // loop.
    while (status == UNZ_OK) {
        char name[512];
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (unzOpenCurrentFile(zip) != UNZ_OK) std::abort();
        // Truncating lets each pass write over the files the pass before left in the destination.
        std::ofstream out(destination / name, std::ios::binary | std::ios::trunc);
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) out.write(buffer, n);
        // A negative count is a read error. Closing an entry that was read to its end also reports
        // a checksum mismatch, so damaged data stops the program here.
        if (n < 0 || unzCloseCurrentFile(zip) != UNZ_OK) std::abort();
        status = unzGoToNextFile(zip);
    }
    unzClose(zip);
}

void RawZipCreate(benchmark::State& state) {
    const fs::path folder = zipSource(static_cast<std::size_t>(state.range(0)));
    const fs::path archive = scratch() / "raw-create.zip";
    for (auto _ : state) rawZip(archive, folder);
}

void ClientZipCreate(benchmark::State& state) {
    const fs::path folder = zipSource(static_cast<std::size_t>(state.range(0)));
    const std::string archive = (scratch() / "client-create.zip").string();
    for (auto _ : state)
        if (!CZZipArchive::createZipFileAtPathWithContentsOfDirectory(archive, folder.string()))
            state.SkipWithError("the archive could not be written");
}

void RawZipExtract(benchmark::State& state) {
    const fs::path archive = scratch() / ("extract-" + std::to_string(state.range(0)) + ".zip");
    rawZip(archive, zipSource(static_cast<std::size_t>(state.range(0))));
    const fs::path destination = scratch() / "raw-extract";
    for (auto _ : state) rawUnzip(archive, destination);
}

void ClientZipExtract(benchmark::State& state) {
    const fs::path archive = scratch() / ("extract-" + std::to_string(state.range(0)) + ".zip");
    // The archive comes from rawZip here too, so both extract benchmarks unpack the same entries
    // and the client's own writer has no influence on the result.
    rawZip(archive, zipSource(static_cast<std::size_t>(state.range(0))));
    const std::string destination = (scratch() / "client-extract").string();
    for (auto _ : state)
        if (!CZZipArchive::unzipFileAtPath(archive.string(), destination))
            state.SkipWithError("the archive could not be unpacked");
}

// ---- the script package's verification ----

// The bundle's signed package, unpacked once.
fs::path unpackedPackage() {
    const fs::path folder = scratch() / "package";
    // The js folder marks the package as already unpacked, so the second verification benchmark
    // reuses it. A missing bundle or a failed extraction stops the program.
    if (!fs::exists(folder / "js")) {
        const auto bundle = kestrelResourceBundlePath();
        if (!bundle || !CZZipArchive::unzipFileAtPath((*bundle / "js.zip").string(), folder.string())) std::abort();
    }
    return folder / "js";
}

bool rawVerify(const fs::path& folder, const fs::path& certificatePath) {
    const std::string manifest = readWhole(folder / "verify.json");
    const std::string signature = readWhole(folder / "verify.signature");
    const std::string certificate = readWhole(certificatePath);
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a separate
    // one. The file has to hold a whole X.509 certificate in DER form, from which the public key
    // is then taken.
    const auto* p = reinterpret_cast<const unsigned char*>(certificate.data());
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(certificate.size()));
    EVP_PKEY* key = x509 ? X509_get_pubkey(x509) : nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // A certificate that did not parse leaves key null, and the short circuit turns that into a
    // failed check without calling OpenSSL.
    const bool signed_ = key && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
                         EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                          signature.size(), reinterpret_cast<const unsigned char*>(manifest.data()),
                                          manifest.size()) == 1;
    // These free functions accept null, so the same three lines clean up after success and
    // failure, before the early return.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(x509);
    if (!signed_) return false;
    const auto entries = nlohmann::json::parse(manifest);
    static const char* hex = "0123456789abcdef";
    for (const auto& [key, digest] : entries.items()) {
        std::string name = key;
        // Manifest keys spell the dot of the file extension as an underscore. Only the last one is
        // changed, so "a_b_js" becomes "a_b.js", and a key without an underscore is used as it is.
        if (auto dot = name.rfind('_'); dot != std::string::npos) name[dot] = '.';
        const std::string bytes = readWhole(folder / name);
        unsigned char sha[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sha);
        std::string text;
        for (unsigned char c : sha) {
            text += hex[c >> 4];
            text += hex[c & 15];
        }
        // The comparison is exact, so the manifest's digests have to be in lower-case hex like the
        // text built above. The first mismatch ends the check.
        if (text != digest.get<std::string>()) return false;
    }
    return true;
}

void RawPackageVerify(benchmark::State& state) {
    // The package is unpacked before the loop, so only the verification is timed; reading the
    // certificate, manifest, signature and files from disk is part of every pass.
    const fs::path folder = unpackedPackage();
    const auto bundle = kestrelResourceBundlePath();
    for (auto _ : state)
        if (!rawVerify(folder, *bundle / "public_key.der")) state.SkipWithError("the package did not verify");
}

void ClientPackageVerify(benchmark::State& state) {
    const fs::path folder = unpackedPackage();
    for (auto _ : state)
        if (!KOSDKUpdateVerify::isNativeResourceFileValid(folder.string()))
            state.SkipWithError("the package did not verify");
}

}  // namespace

// The argument is the text's size in bytes, read through state.range(0). A raw function and its
// counterpart need the same sizes, or there is no pair to form a ratio from.
BENCHMARK(RawCipherEncrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(ShareCipherEncrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(RawCipherDecrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(ShareCipherDecrypt)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(RawRc4)->Arg(4096)->Arg(65536);
BENCHMARK(TALRc4)->Arg(4096)->Arg(65536);
BENCHMARK(RawGzip)->Arg(4096)->Arg(65536);
BENCHMARK(TALGzip)->Arg(4096)->Arg(65536);
BENCHMARK(RawGunzip)->Arg(4096)->Arg(65536);
BENCHMARK(TALGunzip)->Arg(4096)->Arg(65536);
// Here the argument is the number of files. Wall-clock time is used because waiting for the disk
// does not show up in CPU time.
BENCHMARK(RawZipCreate)->Arg(20)->UseRealTime();
BENCHMARK(ClientZipCreate)->Arg(20)->UseRealTime();
BENCHMARK(RawZipExtract)->Arg(20)->UseRealTime();
BENCHMARK(ClientZipExtract)->Arg(20)->UseRealTime();
BENCHMARK(RawPackageVerify)->Arg(1)->UseRealTime();
BENCHMARK(ClientPackageVerify)->Arg(1)->UseRealTime();

BENCHMARK_MAIN();
