// The registry API against a real hive in the test's own prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/advapi32.h"
#include "win32/regkey.h"
#include "win32/testhooks.h"

namespace {

// Makes or opens a key with full access. A failure is recorded with the path but does not stop the
// test, so the caller then goes on with whatever handle the key holds. The root may also be the
// handle of an open key, in which case the path is taken below it.
RegKey Create(const char* path, HKEY root = HKEY_CURRENT_USER, DWORD* disposition = nullptr)
{
    RegKey k;
    EXPECT_EQ(k.Create(root, path, KEY_ALL_ACCESS, disposition), ERROR_SUCCESS) << path;
    return k;
}

// Unlike Create, this hands the error code back unchecked, so tests can use it for opens that are
// meant to fail.
LONG Open(const char* path, RegKey* out, REGSAM sam = KEY_ALL_ACCESS, HKEY root = HKEY_CURRENT_USER)
{
    return out->Open(root, path, sam);
}

// The size is passed exactly as the string has it and no NUL is added. Text that should be stored
// with its terminator has to go through Sz first.
LONG SetBytes(HKEY k, const char* name, DWORD type, const std::string& bytes)
{
    return RegSetValueExA(
        k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

// Copies one byte more than the text has, which c_str() guarantees to be the NUL: Sz("x") is 2
// bytes long.
std::string Sz(const std::string& s) { return std::string(s.c_str(), s.size() + 1); }

// The four bytes of the number as they lie in memory, which is the form SetBytes passes on for
// REG_DWORD.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

// Collects names by raising the index until the call reports ERROR_NO_MORE_ITEMS. Any other error
// is recorded and ends the loop too, since a call that kept failing would otherwise never let it
// finish.
std::vector<std::string> SubkeyNames(HKEY k)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        // Room for the longest name the registry accepts, 255 characters, and its NUL.
        char name[256];
        // Set again on each pass, because the call replaces the room given here with the length of
        // the name it found.
        DWORD cch = sizeof name;
        LONG e = RegEnumKeyExA(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS)
            break;
        EXPECT_EQ(e, ERROR_SUCCESS);
        if (e != ERROR_SUCCESS)
            break;
        EXPECT_EQ(cch, std::strlen(name));
        names.emplace_back(name);
    }
    return names;
}

// Three handles reach one key through different spellings, so a value written through one must be
// seen through the others. The counts of subkeys rely on the hive holding nothing under Software
// when the test starts.
TEST(Registry, NamesCompareWithoutCaseAndKeepTheirCase)
{
    DWORD disposition = 0;
    RegKey plugins = Create("Software\\Quenlix Inc.\\Quenlix\\PlugIns", HKEY_CURRENT_USER, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    // The manager's spelling, with the trailing '\' its key literal carries.
    RegKey other;
    ASSERT_EQ(Open("SOFTWARE\\quenlix inc.\\QUENLIX\\Plugins\\", &other), ERROR_SUCCESS);
    // The same variable is passed again, so the earlier REG_CREATED_NEW_KEY must be overwritten:
    // creating under another spelling finds the key that is there.
    RegKey again = Create("software\\QUENLIX INC.\\quenlix\\plugins", HKEY_CURRENT_USER, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    RegKey software;
    ASSERT_EQ(Open("SOFTWARE", &software), ERROR_SUCCESS);
    // One name, in its first spelling, shows that the later open and create added no sibling that
    // differs just in case.
    EXPECT_EQ(SubkeyNames(software.Get()), std::vector<std::string> {"Quenlix Inc."});

    ASSERT_EQ(SetBytes(plugins.Get(), "Sample Rate", REG_DWORD, Dword(44000)), ERROR_SUCCESS);
    // Written through the second handle under another spelling, this has to replace 44000 rather
    // than add a second value. The read through the third handle gives 48000, and index 1 below
    // finds nothing.
    ASSERT_EQ(SetBytes(other.Get(), "SAMPLE RATE", REG_DWORD, Dword(48000)), ERROR_SUCCESS);
    DWORD v = 0, cb = sizeof v, type = 0;
    ASSERT_EQ(
        RegQueryValueExA(again.Get(), "sample rate", nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    EXPECT_EQ(v, 48000u);
    char name[32];
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumValueA(plugins.Get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Sample Rate"); // the first spelling stays
    cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(plugins.Get(), 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // Only ASCII letters fold: these two UTF-8 names are different keys.
    Create("Software\\\xc3\xa9t\xc3\xa9");
    Create("Software\\\xc3\x89t\xc3\xa9");
    // The names differ in their second byte, 0xa9 against 0x89, so both count beside "Quenlix
    // Inc.", which makes three.
    EXPECT_EQ(SubkeyNames(software.Get()).size(), 3u);
}

// Writes a table of values, then reads it back through a second handle by name and by index. Type,
// size and bytes must return unchanged even where they do not fit together, such as a REG_SZ
// without its NUL or a type number that has no name.
TEST(Registry, ValuesKeepTheirTypeAndExactBytes)
{
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    // Entries with NULs inside give their length explicitly, because a string built from the bare
    // literal would end at the first NUL. "a\0bc\0\0" with length 6 keeps both closing NULs and
    // leaves out the one the compiler adds.
    const std::vector<Case> cases = {
        {"Mode", REG_DWORD, Dword(2)},
        {"Bitrate", REG_DWORD, Dword(0xFFFFFFFFu)},
        {"1", REG_SZ, Sz("/home/u/quenlix/bin/plugins/Anywav.so")},
        {"no nul", REG_SZ, "unterminated"},
        {"blob", REG_BINARY, std::string("\x00\xff\x00\x7f\x80", 5)},
        {"empty", REG_BINARY, ""},
        {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
        {"", REG_SZ, Sz("the default value")},
        {"odd type", 0x12345678u, "x"},
        {"back\\slash in a value name", REG_SZ, Sz("ok")},
    };
    RegKey k = Create("Software\\Values");
    for (const Case& c : cases)
        ASSERT_EQ(SetBytes(k.Get(), c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
    // Rewriting with another type replaces both type and bytes.
    ASSERT_EQ(SetBytes(k.Get(), "Mode", REG_SZ, Sz("x")), ERROR_SUCCESS);
    // Puts back what the table says, since the loops below compare against it. The rewrites must
    // not move the value either: "Mode" is still expected at index 0.
    ASSERT_EQ(SetBytes(k.Get(), "Mode", REG_DWORD, Dword(2)), ERROR_SUCCESS);

    RegKey reopened;
    ASSERT_EQ(Open("software\\values", &reopened, KEY_READ), ERROR_SUCCESS);
    for (const Case& c : cases) {
        DWORD type = 0, size = 0;
        // With a null buffer the call just reports type and size, and it returns ERROR_SUCCESS
        // rather than ERROR_MORE_DATA.
        ASSERT_EQ(RegQueryValueExA(reopened.Get(), c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.bytes.size()) << c.name;
        std::string got(size, '\0');
        // Passes the exact size as the room. For "empty" that is a real pointer with room for 0
        // bytes, which still has to succeed because there is nothing to copy.
        DWORD cb = size;
        ASSERT_EQ(RegQueryValueExA(reopened.Get(), c.name, nullptr, &type, reinterpret_cast<BYTE*>(got.data()), &cb),
            ERROR_SUCCESS);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(cb, c.bytes.size()) << c.name;
        EXPECT_EQ(got, c.bytes) << c.name;
    }
    // A null name is the default value too.
    char text[64];
    DWORD cb = sizeof text;
    // Finds the value the table stored under the name "", and also shows that the type pointer may
    // be null.
    ASSERT_EQ(
        RegQueryValueExA(reopened.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &cb), ERROR_SUCCESS);
    EXPECT_STREQ(text, "the default value");
    EXPECT_EQ(RegQueryValueExA(reopened.Get(), "missing", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    // Values enumerate in the order they were first set.
    for (DWORD i = 0; i < cases.size(); ++i) {
        char name[64];
        DWORD cch = sizeof name;
        ASSERT_EQ(RegEnumValueA(reopened.Get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        // The default value has its place in the order like the others: it comes back with an
        // empty name at index 7.
        EXPECT_STREQ(name, cases[i].name);
    }
}

// The caller's buffer sits between guard bytes; Untouched means not one
// byte changed, GuardsIntact that nothing landed outside the buffer.
struct Guarded {
    // None of the names and data read into these buffers contains this byte, so a stray write of
    // them shows up.
    static constexpr char kGuard = '\x5a';
    // Guard bytes on each side. A write that lands more than 16 bytes away from the buffer is not
    // noticed.
    static constexpr size_t kPad = 16;
    std::vector<char> bytes;
    // The room offered to the call, without the guards; the vector is 32 bytes longer.
    size_t size;
    // The buffer starts out filled with the guard byte as well, which is what lets Untouched check
    // it. For n = 21 the vector has 53 bytes: guards at 0 to 15, the buffer at 16 to 36, guards at
    // 37 to 52.
    explicit Guarded(size_t n)
        : bytes(n + 2 * kPad, kGuard)
        , size(n)
    {
    }
    // Not null even when the size is 0, so a call sees a buffer without room instead of a request
    // for the size alone.
    char* data() { return bytes.data() + kPad; }
    BYTE* bdata() { return reinterpret_cast<BYTE*>(data()); }
    bool Untouched() const
    {
        for (char c : bytes)
            if (c != kGuard)
                return false;
        return true;
    }
    // Checks both guards in one pass and skips the buffer. With size 22, i = 0 looks at bytes 0
    // and 38, the first byte on each side.
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < kPad; ++i)
            if (bytes[i] != kGuard || bytes[kPad + size + i] != kGuard)
                return false;
        return true;
    }
};

// Tries each call with room just below and exactly at what it needs. When something does not fit,
// the sizes must still be reported and the buffers left as they were, with no partial text.
TEST(Registry, ShortBuffersGetTheSizeAndNothingIsWrittenPastThem)
{
    RegKey k = Create("Software\\Short");
    const std::string path = Sz("/some/where/Plugin.so"); // 22 bytes with the NUL
    ASSERT_EQ(SetBytes(k.Get(), "Path Value", REG_SZ, path), ERROR_SUCCESS); // a 10-character name
    Create("Software\\Short\\Subkey1"); // a 7-character key name

    // The largest of these, 21, is one byte short of the stored 22; the block below gives exactly
    // 22.
    for (size_t room : {size_t {0}, size_t {1}, path.size() - 1}) {
        Guarded buf(room);
        DWORD cb = static_cast<DWORD>(room), type = 0;
        EXPECT_EQ(RegQueryValueExA(k.Get(), "Path Value", nullptr, &type, buf.bdata(), &cb), ERROR_MORE_DATA);
        // The full size and the type are reported despite the failure, so a caller can allocate
        // and ask again.
        EXPECT_EQ(cb, path.size());
        EXPECT_EQ(type, REG_SZ);
        EXPECT_TRUE(buf.Untouched()) << room;
    }
    {
        Guarded buf(path.size());
        DWORD cb = static_cast<DWORD>(path.size());
        EXPECT_EQ(RegQueryValueExA(k.Get(), "Path Value", nullptr, nullptr, buf.bdata(), &cb), ERROR_SUCCESS);
        EXPECT_EQ(std::string(buf.data(), cb), path);
        EXPECT_TRUE(buf.GuardsIntact());
    }

    // Names: the room counts the NUL, the answer does not. A name of exactly
    // the buffer's length has no room for its NUL.
    struct NameCase {
        DWORD nameRoom, dataRoom;
        LONG expected;
    };
    // In the first case the name is one short while the data fits; in the second the name fits in
    // 11 and the data is one short of 22. The third case fits both exactly.
    for (NameCase c : {NameCase {10, 260, ERROR_MORE_DATA}, NameCase {11, 21, ERROR_MORE_DATA},
             NameCase {11, 22, ERROR_SUCCESS}, NameCase {260, 260, ERROR_SUCCESS}}) {
        Guarded name(c.nameRoom), data(c.dataRoom);
        DWORD cch = c.nameRoom, cb = c.dataRoom;
        EXPECT_EQ(RegEnumValueA(k.Get(), 0, name.data(), &cch, nullptr, nullptr, data.bdata(), &cb), c.expected)
            << c.nameRoom << " " << c.dataRoom;
        // The two answers count differently: 10 is the name without its NUL, while the data size
        // of 22 includes the NUL stored with the text.
        EXPECT_EQ(cch, 10u);
        EXPECT_EQ(cb, path.size());
        if (c.expected == ERROR_MORE_DATA) {
            // One short buffer keeps both from being written, including the one that had enough
            // room.
            EXPECT_TRUE(name.Untouched());
            EXPECT_TRUE(data.Untouched());
        } else {
            EXPECT_STREQ(name.data(), "Path Value");
            EXPECT_EQ(std::string(data.data(), cb), path);
            EXPECT_TRUE(name.GuardsIntact());
            EXPECT_TRUE(data.GuardsIntact());
        }
    }
    // "Subkey1" has 7 characters, so 7 leaves no place for the NUL and 8 is the smallest room that
    // works. The length reported is 7 in each case.
    for (DWORD room : {DWORD {0}, DWORD {7}, DWORD {8}}) {
        Guarded name(room);
        DWORD cch = room;
        LONG e = RegEnumKeyExA(k.Get(), 0, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(cch, 7u);
        if (room == 8) {
            EXPECT_EQ(e, ERROR_SUCCESS);
            EXPECT_STREQ(name.data(), "Subkey1");
            EXPECT_TRUE(name.GuardsIntact());
        } else {
            EXPECT_EQ(e, ERROR_MORE_DATA);
            EXPECT_TRUE(name.Untouched());
        }
    }
}

// A key with subkeys cannot be deleted by RegDeleteKeyA, so a tree has to be taken down from its
// deepest key upwards. Values do not stand in the way: "Deep" is deleted while it holds one and
// while c still has it open.
TEST(Registry, DeleteKeyRefusesSubkeysAndDepthFirstDeletionClearsEverything)
{
    RegKey c = Create("Software\\Tree\\Disabled\\Deep");
    ASSERT_EQ(SetBytes(c.Get(), "1", REG_SZ, Sz("x")), ERROR_SUCCESS);
    RegKey parent;
    ASSERT_EQ(Open("Software\\Tree", &parent), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(parent.Get(), "kept", REG_DWORD, Dword(1)), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(parent.Get(), "DISABLED"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tree"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(parent.Get(), "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED); // the root itself

    // The name may be a path of several levels. Once "Deep" is gone, "Disabled" has no subkeys
    // left and the same call that was refused above succeeds.
    EXPECT_EQ(RegDeleteKeyA(parent.Get(), "disabled\\deep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(parent.Get(), "Disabled"), ERROR_SUCCESS);
    RegKey gone;
    EXPECT_EQ(Open("Software\\Tree\\Disabled", &gone), ERROR_FILE_NOT_FOUND);
    // An open that fails must leave the RegKey without a handle.
    EXPECT_EQ(gone.Get(), nullptr);

    // A re-created key starts empty: the deleted one's values went with it.
    RegKey fresh = Create("Software\\Tree\\Disabled\\Deep");
    // Starts at a number the key cannot report, so that the 0 expected below must come from the
    // call.
    DWORD values = 99;
    ASSERT_EQ(RegQueryInfoKeyA(fresh.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                  nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    DWORD kept = 0, cb = sizeof kept;
    // Deleting the keys below must not take the parent's own values along.
    EXPECT_EQ(
        RegQueryValueExA(parent.Get(), "kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&kept), &cb), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteValueA(parent.Get(), "KEPT"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(parent.Get(), "kept"), ERROR_FILE_NOT_FOUND);
}

// Covers both forms of RegDeleteTreeA: a null subkey empties the key behind the handle, a named
// one removes that key as well. Handles opened beforehand show which keys are really gone.
TEST(Registry, DeleteTreeTakesAKeyWithEverythingBelowItOrJustWhatItHolds)
{
    // Creating a path makes the keys on the way to it, so "Tree", "A" and "Deep" exist without
    // calls of their own. "Treetop" begins like "Tree" and would be lost if the deletion compared
    // bare prefixes.
    for (const char* path : {"Software\\Tree\\A\\Deep\\Deeper", "Software\\Tree\\B", "Software\\Treetop"})
        ASSERT_EQ(SetBytes(Create(path).Get(), "v", REG_SZ, Sz(path)), ERROR_SUCCESS);
    RegKey tree, deep;
    ASSERT_EQ(Open("Software\\Tree", &tree), ERROR_SUCCESS);
    ASSERT_EQ(SetBytes(tree.Get(), "own", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    ASSERT_EQ(Open("Software\\Tree\\A\\Deep", &deep), ERROR_SUCCESS);

    // Without a subkey: what the key holds goes, the key stays.
    EXPECT_EQ(RegDeleteTreeA(tree.Get(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(tree.Get()), std::vector<std::string> {});
    DWORD values = 99;
    ASSERT_EQ(RegQueryInfoKeyA(tree.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                  nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    // This handle was opened before its key was deleted from above. It must report that instead of
    // writing.
    EXPECT_EQ(SetBytes(deep.Get(), "v", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
    RegKey left;
    EXPECT_EQ(Open("Software\\Treetop", &left), ERROR_SUCCESS) << "a sibling whose name starts the same stays";

    // With a subkey, in any letter case: the key goes too.
    Create("Software\\Tree\\C\\D");
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "software\\TREE"), ERROR_SUCCESS);
    EXPECT_EQ(Open("Software\\Tree", &left), ERROR_FILE_NOT_FOUND);
    // The same handle survived the first deletion, which kept its key, but not this one.
    EXPECT_EQ(SetBytes(tree.Get(), "v", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
    EXPECT_EQ(Open("Software\\Treetop", &left), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tree"), ERROR_FILE_NOT_FOUND);

    // The handle needs the rights to read what it deletes.
    RegKey readOnly;
    ASSERT_EQ(Open("Software\\Treetop", &readOnly, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(readOnly.Get(), nullptr), ERROR_ACCESS_DENIED);
    RegKey writeOnly;
    ASSERT_EQ(Open("Software", &writeOnly, KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(writeOnly.Get(), "Treetop"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software"), ERROR_ACCESS_DENIED);
    // Two backslashes in a row leave an empty name between "a" and "b", which makes the path
    // invalid rather than missing.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "a\\\\b"), ERROR_INVALID_PARAMETER);
}

TEST(Registry, ACallMetByBusyRunsItsWholeTransactionAgain)
{
    // Each retry starts from what the hive holds: the key made by a failed
    // attempt is gone again, so the call still reports it new.
    QxTestFailRegistryCommits(3);
    // With three failed commits ahead, a retry that built on the leftovers of an earlier attempt
    // would find the key and report REG_OPENED_EXISTING_KEY.
    DWORD disposition = 0;
    RegKey k = Create("Software\\Busy", HKEY_CURRENT_USER, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(SetBytes(k.Get(), "v", REG_DWORD, Dword(1)), ERROR_SUCCESS);

    // A hive that stays busy fails the call once the busy timeout is over.
    QxTestSetRegistryBusyTimeout(50);
    // Here -1 makes commits fail until the count is set back to 0. The timeout is lowered first so
    // the call gives up soon.
    QxTestFailRegistryCommits(-1);
    EXPECT_EQ(SetBytes(k.Get(), "v", REG_DWORD, Dword(2)), ERROR_BUSY);
    // Both settings outlast the calls above, so they are put back here. The checks before this are
    // EXPECTs, which do not leave the test, so a failed one cannot skip these lines.
    QxTestFailRegistryCommits(0);
    QxTestSetRegistryBusyTimeout(5000);
    DWORD v = 0, cb = sizeof v;
    EXPECT_EQ(RegQueryValueExA(k.Get(), "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    // The write that ended in ERROR_BUSY must not have left its 2 behind.
    EXPECT_EQ(v, 1u);
}

TEST(Registry, EnumerationByIndexAndKeyInfo)
{
    RegKey k = Create("Software\\Enum");
    for (const char* sub : {"beta", "Alpha", "gamma"})
        Create(sub, k.Get());
    const std::vector<std::string> names = {"first", "a much longer name", "x"};
    // The data grows with the index, to 10, 20 and 30 bytes, so a size returned for the wrong
    // value is noticed.
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(SetBytes(k.Get(), names[i].c_str(), REG_BINARY, std::string(10 * (i + 1), 'v')), ERROR_SUCCESS);

    // Subkeys come sorted without regard to case.
    EXPECT_EQ(SubkeyNames(k.Get()), (std::vector<std::string> {"Alpha", "beta", "gamma"}));
    // Unlike the subkeys, values come in the order they were set: "first" stays ahead of "a much
    // longer name".
    for (size_t i = 0; i < names.size(); ++i) {
        char name[64];
        BYTE data[64];
        DWORD cch = sizeof name, cb = sizeof data, type = 0;
        ASSERT_EQ(RegEnumValueA(k.Get(), static_cast<DWORD>(i), name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(cch, names[i].size());
        EXPECT_EQ(type, REG_BINARY);
        EXPECT_EQ(cb, 10 * (i + 1));
    }
    char name[64];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumValueA(k.Get(), 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // The failed call may have changed the length, so it is set again before the next one.
    cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(k.Get(), 3, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    FILETIME written {};
    // Each maximum is taken on its own: the longest value name belongs to the second value and the
    // largest data, 30 bytes, to the third. Name lengths leave out the NUL, so "Alpha" and "gamma"
    // give 5.
    ASSERT_EQ(RegQueryInfoKeyA(k.Get(), nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName,
                  &maxData, nullptr, &written),
        ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(maxSub, 5u);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxName, names[1].size());
    EXPECT_EQ(maxData, 30u);
    EXPECT_GT(written.dwHighDateTime, 0x01d00000u); // after 2014, in 100 ns ticks since 1601
}

TEST(Registry, HandlesRootsRightsAndBadPaths)
{
    RegKey k;
    EXPECT_EQ(Open("Software", &k, KEY_READ, HKEY_LOCAL_MACHINE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open("Missing\\RegKey", &k), ERROR_FILE_NOT_FOUND);
    // These sit on either side of the limit for one name: 255 characters are accepted, 256 are
    // not.
    const std::string tooLong(256, 'n'), longest(255, 'n');
    for (const std::string& bad : {std::string("a\\\\b"), tooLong}) {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, bad.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_INVALID_PARAMETER);
    }
    Create(longest.c_str());
    // Nothing named "x" is created here, yet the answer is not ERROR_FILE_NOT_FOUND: a null result
    // pointer is turned down as a bad argument.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);

    // An empty subkey opens the same key again; a leading '\' is tolerated.
    RegKey a = Create("\\Software\\Same\\");
    ASSERT_EQ(SetBytes(a.Get(), "v", REG_DWORD, Dword(7)), ERROR_SUCCESS);
    RegKey same;
    ASSERT_EQ(Open("", &same, KEY_READ, a.Get()), ERROR_SUCCESS);
    DWORD v = 0, cb = sizeof v;
    EXPECT_EQ(RegQueryValueExA(same.Get(), "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);

    // A read-only handle cannot write; a write-only one cannot read.
    EXPECT_EQ(SetBytes(same.Get(), "v", REG_DWORD, Dword(8)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(same.Get(), "v"), ERROR_ACCESS_DENIED);
    RegKey writeOnly;
    ASSERT_EQ(Open("Software\\Same", &writeOnly, KEY_SET_VALUE), ERROR_SUCCESS);
    // Asking for the size alone needs the right to read as well.
    EXPECT_EQ(RegQueryValueExA(writeOnly.Get(), "v", nullptr, nullptr, nullptr, &cb), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetBytes(writeOnly.Get(), "v", REG_DWORD, Dword(8)), ERROR_SUCCESS);

    // A closed handle is dead for good.
    HKEY raw = same.Release();
    EXPECT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
    // A second close and any later use must be told apart from a valid handle, with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(raw, "v", nullptr, nullptr, nullptr, &cb), ERROR_INVALID_HANDLE);
    // A root key is no handle that was opened, and closing it simply reports success.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// An open handle does not keep its key from being deleted. Writing, reading, creating below it and
// enumerating then answer ERROR_KEY_DELETED, which is neither a missing name nor an invalid
// handle.
TEST(Registry, KeyDeletedWhileOpenGivesKeyDeleted)
{
    RegKey open = Create("Software\\Doomed");
    RegKey child = Create("Software\\Doomed2\\Child");
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Doomed"), ERROR_SUCCESS);
    DWORD cb = 0;
    EXPECT_EQ(SetBytes(open.Get(), "v", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExA(open.Get(), "v", nullptr, nullptr, nullptr, &cb), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(open.Get(), "sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Doomed2\\Child"), ERROR_SUCCESS);
    char name[16];
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(child.Get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    // Re-creating the name makes a new key; the old handle stays dead.
    Create("Software\\Doomed");
    EXPECT_EQ(SetBytes(open.Get(), "v", REG_DWORD, Dword(1)), ERROR_KEY_DELETED);
    // The handle itself is still valid and has to be closed, even though its key is gone.
    EXPECT_EQ(RegCloseKey(open.Release()), ERROR_SUCCESS);
}

} // namespace
