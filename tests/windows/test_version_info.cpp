// The DLL's version block as Windows reads it (GetFileVersionInfo, as the
// file's properties and installers do): the binary version numbers, the
// file type, and the strings, all agreeing with the library's version text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quelixman.h"

namespace {

// Exactly seven characters are taken, the length of four one-digit parts and three dots, so the
// result does not depend on a terminator in the buffer.
std::string VersionText() {
    char text[8] = {};
    GetVersionNo(text);
    return std::string(text, 7);
}

// The whole version resource of the loaded QuelixMan.dll; empty, with the
// reason in `why`, when it cannot be read.
std::vector<char> VersionBlock(std::string &why) {
    char path[MAX_PATH] = {};
    // Only a module already in the process is found, so the file examined is the one loaded here.
    // The handle adds no reference and must not be freed.
    const HMODULE dll = GetModuleHandleA("QuelixMan.dll");
    if (dll == nullptr || GetModuleFileNameA(dll, path, MAX_PATH) == 0) {
        why = "QuelixMan.dll is not loaded";
        return {};
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> block(size);
    // An empty size stops the test before the second call, so nothing is read into an empty block.
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, block.data())) {
        why = std::string(path) + " has no version resource (error " +
              std::to_string(GetLastError()) + ")";
        return {};
    }
    return block;
}

// The string `key` of the block's first translation; "<missing>" if absent.
std::string StringValue(std::vector<char> &block, const char *key) {
    // Matches an entry of the translation array: two 16-bit words, language first. The pointer
    // will lead into the block, which must outlive it.
    struct Translation {
        WORD language, code_page;
    } *translations = nullptr;
    UINT size = 0;
    // The size check makes sure one whole entry is there before its fields are read; a success
    // with a shorter value counts as missing.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations), &size) ||
        size < sizeof *translations)
        return "<missing>";
    char query[96];
    // String tables are keyed by eight hex digits, language then code page: 0x0409 and 0x04b0 give
    // \StringFileInfo\040904b0\FileVersion. The zero padding is needed for the key to match.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translations->language,
                  translations->code_page, key);
    char *value = nullptr;
    if (!VerQueryValueA(block.data(), query, reinterpret_cast<void **>(&value), &size) ||
        value == nullptr)
        return "<missing>";
    return value;
}

TEST(VersionInfo, FixedPartHoldsTheVersionAndTypeOfADll) {
    std::string why;
    std::vector<char> block = VersionBlock(why);
    ASSERT_FALSE(block.empty()) << why;
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    // The root query gives a pointer into the block, not a copy, so the block has to stay alive
    // and unchanged while the fields are checked.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &size));
    ASSERT_GE(size, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);

    unsigned part[4] = {};
    ASSERT_EQ(
        std::sscanf(VersionText().c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]),
        4)
        << VersionText();
    const DWORD high = part[0] << 16 | part[1], low = part[2] << 16 | part[3];
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // Only flag bits that the mask declares valid count.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "marked debug or special";
}

TEST(VersionInfo, StringsNameTheLibraryAndItsVersion) {
    std::string why;
    std::vector<char> block = VersionBlock(why);
    ASSERT_FALSE(block.empty()) << why;
    const std::string version = VersionText();
    const struct {
        const char *key;
        std::string value;
    } cases[] = {
        {"FileVersion", version},
        {"ProductVersion", version},
        {"ProductName", "QuelixMan"},
        {"OriginalFilename", "QuelixMan.dll"},
        {"InternalName", "QuelixMan"},
        {"CompanyName", "QuelixMan developers"},
        {"LegalCopyright", "QuelixMan developers"},
        {"FileDescription", "Window level/width display library for 16-bit grayscale images"},
    };
    // An absent string comes back as "<missing>", which equals none of the expected values, so it
    // fails under its own key.
    for (const auto &c : cases) EXPECT_EQ(StringValue(block, c.key), c.value) << c.key;
}

}  // namespace
