// The encoder's settings on the real registry hive of the test's prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncoderSettings.h"
#include "win32/regkey.h"

namespace {

// The settings class makes its own key below this one but never this key itself, so most tests
// create it first.
constexpr const char kPlugIns[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns";
constexpr const char kEncoder[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc";

RegKey Create(const char* path)
{
    RegKey k;
    EXPECT_EQ(k.Create(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS), ERROR_SUCCESS);
    return k;
}

// A failed open is no test failure here: the returned key is then false, which is how tests ask
// whether a key exists.
RegKey Open(const char* path)
{
    RegKey k;
    k.Open(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS);
    return k;
}

void SetDword(const char* name, DWORD v)
{
    RegKey k = Create(kEncoder);
    ASSERT_EQ(RegSetValueExA(k.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
}

struct Value {
    std::string name;
    DWORD type;
    DWORD data;
};

// The encoder key's values in their order, or nothing when the key is missing.
std::vector<Value> Values()
{
    std::vector<Value> out;
    RegKey k = Open(kEncoder);
    if (!k)
        return out;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // The call overwrites both sizes, so they must be set anew in each round.
        DWORD cch = sizeof name, type = 0, data = 0, cb = sizeof data;
        // Any other result ends the list, and that includes a value longer than four bytes. Such a
        // value shows up as a list that is too short.
        if (RegEnumValueA(k.Get(), i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(&data), &cb) != ERROR_SUCCESS)
            break;
        out.push_back({name, type, cb == 4 ? data : 0xDEADBEEF});
    }
    return out;
}

void ExpectStored(DWORD mode, DWORD bitrate, DWORD rate)
{
    std::vector<Value> v = Values();
    // This must be an ASSERT, because the lines below index three elements.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].name, "Mode");
    EXPECT_EQ(v[1].name, "Bitrate");
    EXPECT_EQ(v[2].name, "Sample Rate");
    for (const Value& x : v)
        EXPECT_EQ(x.type, REG_DWORD) << x.name;
    EXPECT_EQ(v[0].data, mode);
    EXPECT_EQ(v[1].data, bitrate);
    EXPECT_EQ(v[2].data, rate);
}

TEST(EncoderSettings, FirstLoadCreatesTheKeyWithTheDefaults)
{
    Create(kPlugIns);
    CEncoderSettings s;
    // Load returns 1 only when all three values could be read. Here it returns 0 and stores the
    // defaults, so the second object's Load gives 1.
    EXPECT_EQ(s.Load(), 0);
    EXPECT_EQ(s.Mode, 2u);
    EXPECT_EQ(s.Bitrate, 64000);
    EXPECT_EQ(s.SampleRate, 44000);
    ExpectStored(2, 64000, 44000);
    CEncoderSettings again;
    EXPECT_EQ(again.Load(), 1);
}

TEST(EncoderSettings, APlugInsKeyStoredInAnotherLetterCaseIsTheSameKey)
{
    Create("Software\\Quenlix Inc.\\Quenlix\\Plugins");
    CEncoderSettings s;
    EXPECT_EQ(s.Load(), 0);
    ExpectStored(2, 64000, 44000);
    s.Mode = 1;
    s.Save();
    ExpectStored(1, 64000, 44000);
}

TEST(EncoderSettings, WithoutThePlugInsKeyNothingIsStored)
{
    // This test needs a prefix in which nothing has created the PlugIns key yet.
    CEncoderSettings s;
    s.Mode = 1;
    EXPECT_EQ(s.Load(), 0);
    // The field keeps what it held before the call and is not set to the default 2. Save and Reset
    // return 1 even here, so their result does not tell whether anything was stored.
    EXPECT_EQ(s.Mode, 1u);
    EXPECT_EQ(s.Save(), 1);
    EXPECT_EQ(s.Reset(), 1);
    EXPECT_FALSE(Open(kPlugIns));
}

TEST(EncoderSettings, ModeIsLimitedWhenReadButNotInTheRegistry)
{
    Create(kPlugIns);
    // The limits are 1 and 2, compared without sign: 0xFFFFFFFF becomes 2, where a signed -1 would
    // have become 1.
    const std::pair<DWORD, DWORD> cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 2}, {0xFFFFFFFF, 2}};
    for (auto [stored, loaded] : cases) {
        SetDword("Mode", stored);
        SetDword("Bitrate", 32000);
        SetDword("Sample Rate", 22000);
        CEncoderSettings s;
        EXPECT_EQ(s.Load(), 1);
        EXPECT_EQ(s.Mode, loaded) << stored;
        EXPECT_EQ(s.Bitrate, 32000);
        EXPECT_EQ(s.SampleRate, 22000);
        // Mode is the first value set, so it is at index 0. The stored number stays, since a
        // complete load writes nothing back.
        EXPECT_EQ(Values()[0].data, stored);
    }
}

TEST(EncoderSettings, AMissingValueTakesItsDefaultAndAllThreeAreRewritten)
{
    Create(kPlugIns);
    SetDword("Mode", 1);
    SetDword("Bitrate", 96000);
    CEncoderSettings s;
    EXPECT_EQ(s.Load(), 0);
    EXPECT_EQ(s.Mode, 1u);
    EXPECT_EQ(s.Bitrate, 96000);
    EXPECT_EQ(s.SampleRate, 44000);
    ExpectStored(1, 96000, 44000);
}

TEST(EncoderSettings, AValueLongerThanFourBytesCountsAsMissing)
{
    Create(kPlugIns);
    SetDword("Mode", 1);
    SetDword("Sample Rate", 8000);
    {
        // The text takes seven bytes with its terminator, too many for a DWORD. Sample Rate is
        // already stored at this point, yet ExpectStored wants Bitrate second, so writing over the
        // values in place would not be enough.
        RegKey k = Create(kEncoder);
        const char text[] = "128000";
        ASSERT_EQ(RegSetValueExA(k.Get(), "Bitrate", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
    }
    CEncoderSettings s;
    EXPECT_EQ(s.Load(), 0);
    EXPECT_EQ(s.Bitrate, 64000);
    ExpectStored(1, 64000, 8000);
}

TEST(EncoderSettings, ResetDropsValuesOthersAddedAndSaveWritesTheFields)
{
    Create(kPlugIns);
    SetDword("Mode", 2);
    SetDword("Extra", 5);
    // A subkey someone added does not keep the key, and its values, alive.
    ASSERT_EQ(RegSetValueExA(Create((std::string(kEncoder) + "\\Added").c_str()).Get(), "x", 0, REG_SZ,
                  reinterpret_cast<const BYTE*>("x"), 2),
        ERROR_SUCCESS);
    CEncoderSettings s;
    s.Mode = 1;
    s.Bitrate = 48000;
    s.SampleRate = 32000;
    EXPECT_EQ(s.Reset(), 1);
    // The count of three inside ExpectStored is what proves that Extra is gone.
    ExpectStored(1, 48000, 32000);
    EXPECT_FALSE(Open((std::string(kEncoder) + "\\Added").c_str()));

    s.Bitrate = 160000;
    EXPECT_EQ(s.Save(), 1);
    ExpectStored(1, 160000, 32000);
    // Odd values are kept as they are, bitrate and rate untested.
    s.Bitrate = -5;
    // The number is stored as the DWORD 0xFFFFFFFB and comes back as -5 when it is read into the
    // signed field.
    s.Save();
    CEncoderSettings t;
    EXPECT_EQ(t.Load(), 1);
    EXPECT_EQ(t.Bitrate, -5);
}

} // namespace
