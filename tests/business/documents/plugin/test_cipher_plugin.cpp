// An enciphering plug-in for the tests: "enciphers" a file by XOR-ing every byte with 0x5A.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string Utf8Of(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        char32_t c = *text;
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[1]) - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" {

std::int32_t CipherInstalled() { return 1; }
std::int32_t CipherAbsent() { return 0; }

// 0 when the file cannot be read or written (a folder, say); a path that names no file has
// nothing to encipher.
std::int32_t CipherFile(const char16_t* path, std::int32_t reserved) {
    if (reserved != 0 || path == nullptr) return 0;
    struct stat info;
    if (*path == 0 || (::stat(Utf8Of(path).c_str(), &info) != 0 && errno == ENOENT)) return 1;
    std::FILE* file = std::fopen(Utf8Of(path).c_str(), "r+b");
    if (file == nullptr) return 0;
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    for (char& c : bytes) c = char(c ^ 0x5A);
    std::rewind(file);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok ? 1 : 0;
}

}  // extern "C"
