// The registry: the input is a short program of calls on the hive (create a
// key, set, read and delete values, delete keys) with paths, names, types
// and bytes of its choosing, mixed with the host's registry commands (set,
// delete, export). Every value must read back with its type and exact
// bytes, under any letter case of its key's path; every export of a healthy
// hive must succeed and show every key and value.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "FuzzHost.h"
#include "FuzzSandbox.h"
#include "win32/advapi32.h"

namespace {

// Closes the key when the scope ends, including on the early returns after a refused call, where
// the handle stays null. Do not copy it: both copies would close the same key.
struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser()
    {
        if (key)
            RegCloseKey(key);
    }
};

// Changes ASCII letters only. Bytes from 0x80 up stay as they are, so the case checks demand
// nothing about other alphabets.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Short names from a few letters, so that paths meet each other.
std::string Name(FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        return in.ConsumeRandomLengthString(300);
    // The list includes the empty name, names that contain the path separator, and "a", "B" and
    // "ab", which can coincide with parts of other paths.
    static const char* const kNames[] = {"", "a", "B", "ab", "Software", "x y", "\\", "a\\b", "HKCU", "@"};
    return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
}

// Joins up to three names. The separator depends on the path so far, so "" then "a" gives "a",
// while "a" then "" gives "a\". No names at all leave an empty path, which means HKEY_CURRENT_USER
// itself.
std::string Path(FuzzedDataProvider& in)
{
    std::string path;
    for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
        path += (path.empty() ? "" : "\\") + Name(in);
    return path;
}

// Half of the types are arbitrary numbers, because the hive must hand back even an unknown type
// unchanged.
DWORD Type(FuzzedDataProvider& in)
{
    static const DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_NONE, REG_EXPAND_SZ, REG_MULTI_SZ, REG_QWORD};
    return in.ConsumeBool() ? in.ConsumeIntegral<DWORD>()
                            : kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
}

// The hive may refuse a path, name or type, and that ends the check quietly. Once both calls have
// succeeded, any difference on reading back is a failure.
void SetAndReadBack(const std::string& path, const std::string& name, DWORD type, const std::string& bytes)
{
    KeyCloser k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
            &k.key, nullptr))
        return;
    if (RegSetValueExA(k.key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size())))
        return;
    // The key under another spelling of its path.
    KeyCloser again;
    QX_FUZZ_CHECK(RegOpenKeyExA(HKEY_CURRENT_USER, Upper(path).c_str(), 0, KEY_READ, &again.key) == ERROR_SUCCESS);
    DWORD gotType = 0, cb = 0;
    // Without a buffer the query reports just type and size. The upper-case name shows that value
    // names ignore case too.
    QX_FUZZ_CHECK(RegQueryValueExA(again.key, Upper(name).c_str(), nullptr, &gotType, nullptr, &cb) == ERROR_SUCCESS);
    QX_FUZZ_CHECK(gotType == type && cb == bytes.size());
    // The extra byte is a guard. For a value of 3 bytes the buffer has 4, the call is told 3, and
    // got[3] must still be 0x55 afterwards. An empty value is checked the same way with got[0].
    std::string got(cb + 1, '\x55');
    QX_FUZZ_CHECK(RegQueryValueExA(again.key, name.c_str(), nullptr, &gotType, reinterpret_cast<BYTE*>(got.data()), &cb)
        == ERROR_SUCCESS);
    QX_FUZZ_CHECK(gotType == type && cb == bytes.size() && got.compare(0, cb, bytes) == 0 && got[cb] == '\x55');
}

void DeleteValue(const std::string& path, const std::string& name)
{
    KeyCloser k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &k.key))
        return;
    // A refused deletion is accepted, since the value may not exist. A reported success must leave
    // nothing to find through the same open key.
    if (RegDeleteValueA(k.key, name.c_str()) == ERROR_SUCCESS)
        QX_FUZZ_CHECK(
            RegQueryValueExA(k.key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND);
}

void DeleteKey(const std::string& path)
{
    if (RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()) != ERROR_SUCCESS)
        return;
    KeyCloser k;
    QX_FUZZ_CHECK(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k.key) == ERROR_FILE_NOT_FOUND);
}

struct Tree {
    int keys = 0, values = 0;
    bool oneLineNames = true; // no name holds a line break
};

void Count(HKEY key, Tree& tree)
{
    std::vector<char> name(1 << 16);
    // The key counts itself before its children, so a hive holding only a\b gives 3: the root, a
    // and b.
    ++tree.keys;
    for (DWORD i = 0;; ++i) {
        // The call overwrites this with the length of the name, so the full capacity has to be set
        // again for each entry.
        auto cch = static_cast<DWORD>(name.size());
        if (RegEnumValueA(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        ++tree.values;
        tree.oneLineNames = tree.oneLineNames && std::string(name.data(), cch).find('\n') == std::string::npos;
    }
    for (DWORD i = 0;; ++i) {
        auto cch = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        tree.oneLineNames = tree.oneLineNames && std::string(name.data(), cch).find('\n') == std::string::npos;
        KeyCloser sub;
        // Every name that the enumeration lists must also open from its parent.
        QX_FUZZ_CHECK(RegOpenKeyExA(key, name.data(), 0, KEY_READ, &sub.key) == ERROR_SUCCESS);
        Count(sub.key, tree);
    }
}

// The export of the whole hive has a line for every key and every value.
void CheckExport()
{
    std::string text;
    QX_FUZZ_CHECK(qxfuzz::RunHost({"registry", "export"}, &text) == 0);
    Tree tree;
    Count(HKEY_CURRENT_USER, tree);
    // A name with a line break spreads over several lines, and one of them might start with a
    // counted character. The line count would prove nothing then, so only the exit code has been
    // checked.
    if (!tree.oneLineNames)
        return;
    int keys = 0, values = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        char first = text[at];
        // A key's line starts with a bracket, a named value's with a quote, and the default
        // value's with @. Thus "[K]", "\"a\"=..." and "@=..." add one key and two values.
        keys += first == '[';
        values += first == '"' || first == '@';
        at = end == std::string::npos ? text.size() : end + 1;
    }
    QX_FUZZ_CHECK(keys == tree.keys && values == tree.values);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::Sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Nothing may remain from the previous input, or a failure could not be repeated from its own
    // input alone.
    qxfuzz::ClearRegistry();
    for (int step = 0; step < 16 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: {
            KeyCloser k;
            RegCreateKeyExA(HKEY_CURRENT_USER, Path(in).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                nullptr, &k.key, nullptr);
            break;
        }
        case 1: {
            std::string path = Path(in), name = Name(in);
            DWORD type = Type(in);
            SetAndReadBack(path, name, type, in.ConsumeRandomLengthString(2000));
            break;
        }
        case 2: {
            // The path is drawn in a statement of its own because C++ does not fix the order in
            // which function arguments are evaluated. Two draws in one call could use the input's
            // bytes differently from one compiler to another.
            std::string path = Path(in);
            DeleteValue(path, Name(in));
            break;
        }
        case 3:
            DeleteKey(Path(in));
            break;
        case 4: {
            std::string path = Path(in), name = Name(in);
            bool dword = in.ConsumeBool();
            // The last name is the value's text, even for --dword, where it is seldom a number.
            // The command may refuse it, so its exit code is ignored.
            qxfuzz::RunHost({"registry", "set", path, name, dword ? "--dword" : "--string", Name(in)});
            break;
        }
        case 5: {
            std::string path = Path(in);
            if (in.ConsumeBool())
                qxfuzz::RunHost({"registry", "delete", path});
            else
                qxfuzz::RunHost({"registry", "delete", path, Name(in)});
            break;
        }
        case 6:
            // Exporting everything must succeed, while an export of a chosen path may fail because
            // no such key exists.
            if (in.ConsumeBool())
                QX_FUZZ_CHECK(qxfuzz::RunHost({"registry", "export"}) == 0);
            else
                qxfuzz::RunHost({"registry", "export", Path(in)});
            break;
        }
    }
    // Compares export and hive once more after the last step, whichever calls came before.
    CheckExport();
    return 0;
}
