#pragma once
// The upload's byte transforms: the RC4 stream cipher with the reporter's fixed key, and gzip/gunzip over zlib.
// Pure functions; TAL4JCHelper exposes them under their class names.

#include "platform/core/value.h"

#include <string_view>

// The 32 key bytes: the character codes of this text.
inline constexpr std::string_view kTAL4JCRc4Key = "5f0c2d8e91b4a7360e2f9c1d4b8a7e63";

// Enciphers (or deciphers: the same operation) the bytes in place with a fresh key schedule.
void tal4jcRc4(platform::Bytes& bytes);

// gzip with the default level, window bits 31 (gzip wrapper), memory level 8. 0 on success, -1 for empty input,
// a missing output or a zlib failure.
int tal4jcGzip(const platform::Bytes& input, platform::Bytes* out);
// gunzip (window bits 47: gzip or zlib header). 0 on success, -1 for empty input, a missing output, or a stream
// that does not end properly.
int tal4jcGunzip(const platform::Bytes& input, platform::Bytes* out);
