// quenlix registry: shows and edits what the system keeps in the user's
// registry hive.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "HiveErrors.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/regkey.h"

namespace quenlix {
namespace {

// Delete also relies on this string's length to cut the root off a path that Display has built.
const char* const kRoot = "HKEY_CURRENT_USER";

// Makes the prefix before any registry call, so that a prefix that cannot
// be made is reported as such.
bool PrefixReady()
{
    char buf[MAX_PATH * 4];
    if (QxGetPrefix(buf, sizeof buf))
        return true;
    // Read at once, since the calls below may replace the last error.
    DWORD e = GetLastError();
    std::string path = QxGetPrefixPath(buf, sizeof buf) ? std::string(buf) : std::string("(unknown)");
    std::string reason
        = e == static_cast<DWORD>(ERROR_DIRECTORY) ? "a part of the path is not a folder" : QxErrorText(e);
    PrintError("cannot create the platform prefix " + path + ": " + reason);
    return false;
}

int Fail(LONG e, const std::string& what)
{
    PrintError(RegistryFailure(e, what));
    return kExitFailure;
}

// "HKEY_CURRENT_USER\A\B", "HKCU\A\B" and "A\B" all name A\B. Another
// root, however spelled, is refused: false, with the message printed.
bool SubkeyOf(const std::string& key, std::string* subkey)
{
    // Leading backslashes are skipped, and start is npos when the key is empty or nothing but
    // backslashes. Without a second backslash the count passed to substr is huge and is clipped to
    // the end of the string. For "\HKCU\A" start is 1, first is "HKCU" and the subkey becomes
    // "\A".
    size_t start = key.find_first_not_of('\\');
    std::string first = start == std::string::npos ? std::string() : key.substr(start, key.find('\\', start) - start);
    auto is = [&](const char* name) { return strcasecmp(first.c_str(), name) == 0; };
    // An empty first matches neither name, so start is a real position whenever it is used here.
    // The subkey keeps its leading backslash; the functions that split or display a path skip it.
    if (is(kRoot) || is("HKCU")) {
        *subkey = key.substr(start + first.size());
        return true;
    }
    static const char* const kOtherRoots[] = {"HKLM", "HKCR", "HKU", "HKCC", "HKPD", "HKDD"};
    // Anything beginning with HKEY_ counts as a root, even a name no system has, so a misspelled
    // root is refused rather than created as a subkey. A subkey with such a name can still be
    // reached by writing "HKCU\" before it.
    bool bRoot = strncasecmp(first.c_str(), "HKEY_", 5) == 0;
    for (const char* root : kOtherRoots)
        bRoot = bRoot || is(root);
    if (bRoot) {
        PrintError("cannot use " + key + ": " + QxErrorText(static_cast<DWORD>(ERROR_ACCESS_DENIED))
            + " Only HKEY_CURRENT_USER is kept here.");
        return false;
    }
    *subkey = key;
    return true;
}

// Gives the full path for messages, whatever backslashes were typed around it: "\A\B\" becomes
// HKEY_CURRENT_USER\A\B, and an empty subkey becomes the root alone. Backslashes between names are
// left as they are.
std::string Display(const std::string& subkey)
{
    std::string s = subkey;
    while (!s.empty() && s.front() == '\\')
        s.erase(0, 1);
    while (!s.empty() && s.back() == '\\')
        s.pop_back();
    return s.empty() ? std::string(kRoot) : std::string(kRoot) + "\\" + s;
}

std::string KeySuggestion(const std::string& subkey);

int NoKey(const std::string& subkey)
{
    PrintError("no key " + Display(subkey) + KeySuggestion(subkey) + " in the registry hive " + HivePath());
    return kExitFailure;
}

// Opens an existing key, or says why not; *status is the exit status then.
bool OpenExisting(const std::string& subkey, REGSAM sam, RegKey* key, int* status)
{
    LONG e = key->Open(HKEY_CURRENT_USER, subkey.c_str(), sam);
    // A missing key gets its own message with a spelling hint, every other error the general one.
    // On success *status is left untouched, so callers may use it only after false.
    if (e == ERROR_FILE_NOT_FOUND)
        *status = NoKey(subkey);
    else if (e)
        *status = Fail(e, "cannot open " + Display(subkey));
    return e == ERROR_SUCCESS;
}

// A control character (a NUL inside a name, say) is written as \xNN, so
// that every name shows whole, on one line.
std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        // Without the cast, bytes from 0x80 up could be negative and fall below 0x20. As it is
        // they pass unchanged, so UTF-8 names stay readable. A tab becomes \x09, and a"b becomes
        // "a\"b".
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            out += esc;
            continue;
        }
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A REG_SZ shows as text when it is one NUL-terminated line; anything else
// shows as hex(1) so that its exact bytes survive.
bool PlainText(const std::string& data)
{
    // Data without a final NUL cannot be quoted, because the quoted form does not show that the
    // NUL was absent.
    if (data.empty() || data.back() != '\0')
        return false;
    // Stops before the final NUL, so a NUL found here is an inner one. The bytes of "ab" with one
    // NUL pass; with two NULs they fail and are exported as hex(1):61,62,00,00.
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::string Hex(const std::string& head, const std::string& data)
{
    // Continued lines end with '\' and start with two spaces, at most 80 columns.
    std::string out = head, line = head;
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
        std::string token = byte;
        if (i + 1 < data.size())
            token += ',';
        // Each byte but the last takes three characters with its comma. A full continuation line
        // is two spaces and 25 bytes, 77 columns, and the backslash makes 78. The last byte has no
        // comma and stays on the current line, which gives at most 79 for a line that held 77.
        if (line.size() + token.size() > 77 && i + 1 < data.size()) {
            out += "\\\n  ";
            line = "  ";
        }
        out += token;
        line += token;
    }
    return out;
}

// The readable forms are used only when the data really has the shape its type promises. A
// REG_DWORD of three bytes, for one, falls through to hex(4): with its bytes as they are. The
// empty name is the key's default value and is written as @.
std::string FormatValue(const std::string& name, DWORD type, const std::string& data)
{
    std::string head = (name.empty() ? std::string("@") : Quote(name)) + "=";
    if (type == REG_SZ && PlainText(data))
        return head + Quote(data.substr(0, data.size() - 1));
    if (type == REG_DWORD && data.size() == 4) {
        // The value is stored with its low byte first, so 2a 01 00 00 gives dword:0000012a. The
        // inner casts keep a byte of 0x80 or more from being sign-extended over the bytes above
        // it.
        DWORD v = static_cast<DWORD>(static_cast<unsigned char>(data[0]))
            | static_cast<DWORD>(static_cast<unsigned char>(data[1])) << 8
            | static_cast<DWORD>(static_cast<unsigned char>(data[2])) << 16
            | static_cast<DWORD>(static_cast<unsigned char>(data[3])) << 24;
        char buf[24];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v));
        return head + buf;
    }
    if (type == REG_BINARY)
        return Hex(head + "hex:", data);
    char tag[24];
    std::snprintf(tag, sizeof tag, "hex(%x):", static_cast<unsigned>(type));
    return Hex(head + tag, data);
}

// One value by index; a short buffer is grown to the size reported (the
// value may also change between two calls, hence the loop).
LONG ReadValue(HKEY k, DWORD index, std::string* name, DWORD* type, std::string* data)
{
    DWORD nameRoom = 256, dataRoom = 1024;
    for (int attempt = 0;; ++attempt) {
        name->assign(nameRoom, '\0');
        data->assign(dataRoom, '\0');
        // Set again on each try, because the call overwrites both with the sizes it found.
        DWORD cch = nameRoom, cb = dataRoom;
        LONG e = RegEnumValueA(k, index, name->data(), &cch, nullptr, type, reinterpret_cast<BYTE*>(data->data()), &cb);
        // Tries 0 to 7 may grow the buffers; the ninth call's result is returned whatever it is,
        // so a value that keeps growing cannot hold the loop forever. After an error, name and
        // data hold only scratch bytes and must not be used.
        if (e == ERROR_MORE_DATA && attempt < 8) {
            // The reported name length leaves out the terminating NUL, hence the extra one. Taking
            // the maximum keeps the buffer that was already large enough from shrinking.
            nameRoom = std::max(nameRoom, cch + 1);
            dataRoom = std::max(dataRoom, cb);
            continue;
        }
        if (e == ERROR_SUCCESS) {
            name->resize(cch);
            data->resize(cb);
        }
        return e;
    }
}

LONG ReadSubkey(HKEY k, DWORD index, std::string* name)
{
    char buf[256]; // key names hold at most 255 characters
    DWORD cch = sizeof buf;
    LONG e = RegEnumKeyExA(k, index, buf, &cch, nullptr, nullptr, nullptr, nullptr);
    // cch went in as the room in buf and comes back as the length without the NUL. Assigning by
    // length keeps a NUL inside the name, and on failure *name is unchanged.
    if (e == ERROR_SUCCESS)
        name->assign(buf, cch);
    return e;
}

// A read error ends the list just as its end does, so the list can be short. That is enough for
// spelling hints, its one use; ExportKey needs to tell the two apart and calls ReadSubkey itself.
std::vector<std::string> SubkeyNames(HKEY k)
{
    std::vector<std::string> names;
    std::string name;
    for (DWORD i = 0; ReadSubkey(k, i, &name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

// Stops at the first error as SubkeyNames does, and serves only the hint Delete gives for a
// missing value.
std::vector<std::string> ValueNames(HKEY k)
{
    std::vector<std::string> names;
    std::string name, data;
    DWORD type = 0;
    for (DWORD i = 0; ReadValue(k, i, &name, &type, &data) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

// For a key that does not exist: the first name on its path that no key
// has, replaced by the nearest name there, when it is a slip away
// (" (did you mean HKEY_CURRENT_USER\Software\Quenlix Inc.?)"), else empty.
std::string KeySuggestion(const std::string& subkey)
{
    std::vector<std::string> names;
    // Splits the path at backslashes and drops empty names, so "\A\\B\" gives A and B. After the
    // last name, at becomes the size plus one, which ends the loop.
    for (std::size_t at = 0; at <= subkey.size();) {
        std::size_t end = std::min(subkey.find('\\', at), subkey.size());
        if (end > at)
            names.push_back(subkey.substr(at, end - at));
        at = end + 1;
    }
    RegKey parent;
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
        RegKey key;
        const LONG e = path.empty() ? key.Open(HKEY_CURRENT_USER, names[i].c_str(), KEY_READ)
                                    : key.Open(HKEY_CURRENT_USER, (path + "\\" + names[i]).c_str(), KEY_READ);
        if (e == ERROR_SUCCESS) {
            path += (path.empty() ? "" : "\\") + names[i];
            continue;
        }
        // Any other error says nothing about spelling, so no hint is given.
        if (e != ERROR_FILE_NOT_FOUND)
            return {};
        RegKey up;
        // Everything in path has just been opened, so this is the parent of the missing name; an
        // empty path stands for the root.
        if (up.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ) != ERROR_SUCCESS)
            return {};
        const std::string nearest = Nearest(names[i], SubkeyNames(up.Get()));
        if (nearest.empty())
            return {};
        std::string fixed = path + (path.empty() ? "" : "\\") + nearest;
        // The names after the corrected one are added unchecked. With A\B stored, "A\Bx\C"
        // suggests A\B\C whether or not C exists.
        for (std::size_t k = i + 1; k < names.size(); ++k)
            fixed += "\\" + names[k];
        return " (did you mean " + Display(fixed) + "?)";
    }
    return {};
}

// Walks depth first: a key's values, a blank line, then each subkey with its own header. The text
// is appended to *out, so after an error *out holds a part of the export and the caller has to
// discard it.
LONG ExportKey(HKEY k, const std::string& path, std::string* out)
{
    *out += "[" + path + "]\n";
    for (DWORD i = 0;; ++i) {
        std::string name, data;
        DWORD type = 0;
        LONG e = ReadValue(k, i, &name, &type, &data);
        // The normal end of the list; any other error stops the whole export rather than leave out
        // values silently.
        if (e == ERROR_NO_MORE_ITEMS)
            break;
        if (e)
            return e;
        *out += FormatValue(name, type, data) + "\n";
    }
    *out += "\n";
    for (DWORD i = 0;; ++i) {
        std::string name;
        LONG e = ReadSubkey(k, i, &name);
        if (e == ERROR_NO_MORE_ITEMS)
            break;
        if (e)
            return e;
        RegKey sub;
        e = sub.Open(k, name.c_str(), KEY_READ);
        if (e == ERROR_FILE_NOT_FOUND)
            continue; // deleted by someone else meanwhile
        if (e)
            return e;
        if ((e = ExportKey(sub.Get(), path + "\\" + name, out)))
            return e;
    }
    return ERROR_SUCCESS;
}

// The key's path with the names as they are stored, not as typed.
LONG StoredPath(const std::string& subkey, std::string* path)
{
    *path = kRoot;
    // current is a borrowed handle, first the root's and then the one holder owns, so holder has
    // to live as long as current is in use.
    HKEY current = HKEY_CURRENT_USER;
    RegKey holder;
    size_t pos = 0;
    while (pos <= subkey.size()) {
        size_t cut = subkey.find('\\', pos);
        std::string part = subkey.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
        pos = cut == std::string::npos ? subkey.size() + 1 : cut + 1;
        if (part.empty())
            continue;
        // Stays as typed if no listed name matches; the open below then decides whether the key
        // exists.
        std::string stored = part;
        for (DWORD i = 0;; ++i) {
            std::string name;
            LONG e = ReadSubkey(current, i, &name);
            if (e == ERROR_NO_MORE_ITEMS)
                break;
            if (e)
                return e;
            // The sizes are compared first because strncasecmp looks only at the stored name's
            // length: a stored "Soft" would otherwise match a typed "Software".
            if (name.size() == part.size() && strncasecmp(name.c_str(), part.c_str(), name.size()) == 0) {
                stored = name;
                break;
            }
        }
        // The child is opened through current before holder gives up the handle current refers to;
        // the other order would open it through a key no longer held.
        RegKey next;
        if (LONG e = next.Open(current, part.c_str(), KEY_READ))
            return e;
        holder = std::move(next);
        current = holder.Get();
        *path += "\\" + stored;
    }
    return ERROR_SUCCESS;
}

int Export(const std::vector<std::string>& args)
{
    if (args.size() > 1) {
        PrintError("registry export takes at most one KEY (see quenlix registry --help)");
        return kExitUsage;
    }
    if (!PrefixReady())
        return kExitFailure;
    // Stays empty without a KEY argument, which opens and exports the root itself.
    std::string subkey;
    if (!args.empty() && !SubkeyOf(args[0], &subkey))
        return kExitFailure;
    RegKey key;
    int status = kExitFailure;
    if (!OpenExisting(subkey, KEY_READ, &key, &status))
        return status;
    std::string path;
    LONG e = StoredPath(subkey, &path);
    if (e)
        return Fail(e, "cannot read " + Display(subkey));
    // The whole text is built before anything is written, so a read that fails halfway prints no
    // partial export.
    std::string out = "Quenlix Registry Export 1.0\n\n";
    if ((e = ExportKey(key.Get(), path, &out)))
        return Fail(e, "cannot read " + Display(subkey));
    // The flush is part of the test because fwrite may only fill the buffer; a full disk can first
    // show when the buffer is written out.
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? kExitOk
                                                                                                    : kExitFailure;
}

bool ParseDword(const std::string& text, DWORD* out)
{
    // strtoull accepts a minus sign and negates in unsigned arithmetic, so "-18446744073709551615"
    // would come out as 1 and pass the range test.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it, so an old error would be taken for a
    // new one. *end then catches trailing text such as "12x", and the range test refuses
    // 4294967296, one more than a DWORD holds.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<DWORD>(v);
    return true;
}

int Set(const std::vector<std::string>& args)
{
    if (args.size() != 4 || (args[2] != "--dword" && args[2] != "--string")) {
        PrintError("usage: quenlix registry set KEY NAME (--dword N | --string S)");
        return kExitUsage;
    }
    DWORD number = 0;
    const bool dword = args[2] == "--dword";
    // Checked before the prefix and the key are made, so a bad number leaves nothing behind.
    if (dword && !ParseDword(args[3], &number)) {
        PrintError("not a 32-bit unsigned number: " + args[3]);
        return kExitUsage;
    }
    if (!PrefixReady())
        return kExitFailure;
    std::string subkey;
    if (!SubkeyOf(args[0], &subkey))
        return kExitFailure;
    RegKey key;
    LONG e = key.Create(HKEY_CURRENT_USER, subkey.c_str(), KEY_ALL_ACCESS);
    if (e)
        return Fail(e, "cannot create " + Display(subkey));
    // The string's size includes its NUL, which PlainText requires before export shows the value
    // as text.
    if (dword)
        e = key.SetDword(args[1].c_str(), number);
    else
        e = RegSetValueExA(key.Get(), args[1].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(args[3].c_str()),
            static_cast<DWORD>(args[3].size() + 1));
    if (e)
        return Fail(e, "cannot set \"" + args[1] + "\" in " + Display(subkey));
    return kExitOk;
}

int Delete(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2) {
        PrintError("usage: quenlix registry delete KEY [NAME]");
        return kExitUsage;
    }
    if (!PrefixReady())
        return kExitFailure;
    std::string subkey;
    if (!SubkeyOf(args[0], &subkey))
        return kExitFailure;
    if (args.size() == 2) {
        RegKey key;
        int status = kExitFailure;
        if (!OpenExisting(subkey, KEY_ALL_ACCESS, &key, &status))
            return status;
        LONG e = RegDeleteValueA(key.Get(), args[1].c_str());
        // The key is known to exist here, so it must be the value that is missing, and the hint is
        // sought among this key's values.
        if (e == ERROR_FILE_NOT_FOUND) {
            std::string nearest = Nearest(args[1], ValueNames(key.Get()));
            PrintError("no value \"" + args[1] + "\" in " + Display(subkey)
                + (nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)"));
            return kExitFailure;
        }
        return e ? Fail(e, "cannot delete \"" + args[1] + "\" in " + Display(subkey)) : kExitOk;
    }
    // Display has removed the outer backslashes, so what is left after the root is either empty or
    // "\A\B". "HKCU", "HKCU\" and "\" all end up empty and are refused below, so no spelling of
    // the root gets to RegDeleteTreeA.
    std::string trimmed = Display(subkey).substr(std::string(kRoot).size());
    if (trimmed.empty()) {
        PrintError("will not delete HKEY_CURRENT_USER itself");
        return kExitUsage;
    }
    // Skips the one backslash that Display put after the root.
    LONG e = RegDeleteTreeA(HKEY_CURRENT_USER, trimmed.substr(1).c_str());
    if (e == ERROR_FILE_NOT_FOUND)
        return NoKey(subkey);
    return e ? Fail(e, "cannot delete " + Display(subkey)) : kExitOk;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        PrintError("registry needs a subcommand: export, set or delete (see quenlix registry --help)");
        return kExitUsage;
    }
    // args holds what follows "registry"; each subcommand gets only the arguments after its own
    // name.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "export")
        return Export(rest);
    if (args[0] == "set")
        return Set(rest);
    if (args[0] == "delete")
        return Delete(rest);
    PrintError("unknown registry subcommand '" + args[0] + "'" + DidYouMean(args[0], {"export", "set", "delete"})
        + " (see quenlix registry --help)");
    return kExitUsage;
}

} // namespace
} // namespace quenlix

QX_COMMAND("registry", "show or edit the settings kept in the registry hive",
    "Usage: quenlix registry export [KEY]\n"
    "       quenlix registry set KEY NAME (--dword N | --string S)\n"
    "       quenlix registry delete KEY [NAME]\n"
    "\n"
    "The registry hive of HKEY_CURRENT_USER is <prefix>/registry.sqlite.\n"
    "KEY is a path below HKEY_CURRENT_USER with '\\' between names, such as\n"
    "\"Software\\Quenlix Inc.\\Quenlix\\PlugIns\"; names compare without regard\n"
    "to case. A leading \"HKEY_CURRENT_USER\\\" or \"HKCU\\\" is accepted; other\n"
    "roots are refused.\n"
    "\n"
    "  export   prints KEY (default: all of HKEY_CURRENT_USER) with its values\n"
    "           and subkeys in registry-export text form\n"
    "  set      creates KEY when missing and sets the value NAME to a REG_DWORD\n"
    "           (decimal or 0x hex) or a REG_SZ; an empty NAME is the default value\n"
    "  delete   deletes the value NAME of KEY, or KEY with everything below it\n"
    "\n"
    "Exit status: 0 success, 1 failure (a missing key or value, a hive that\n"
    "cannot be used), 2 bad arguments.\n",
    ::quenlix::Run);
