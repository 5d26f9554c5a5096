#include "CdDisc.h"

#include <unistd.h>

#include <cstring>

#include "akrip/akrip.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace quenlix {

Disc ReadDisc(char letter)
{
    Disc disc;
    CdUnitList list;
    std::memset(&list, 0, sizeof list);
    GetCDList(&list);
    const CdUnitEntry* entry = nullptr;
    for (int i = 0; i < list.num && i < CD_MAX_UNITS; ++i)
        if (list.cd[i].chLetter == letter)
            entry = &list.cd[i];
    if (!entry) {
        disc.error = letter < 'c' ? "a: and b: cannot hold a CD" : "not a CD unit: only the first eight CD letters are";
        return disc;
    }
    disc.unit = true;
    CdHandleRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.ver = CD_HANDLE_REQUEST_VERSION;
    request.ha = entry->ha;
    request.tgt = entry->tgt;
    request.lun = entry->lun;
    CdHandle handle = GetCDHandle(&request);
    if (!handle) {
        disc.error = QxCdLastError();
        return disc;
    }
    CdToc toc;
    std::memset(&toc, 0, sizeof toc);
    ModifyCDParms(handle, CD_PARM_MSF, 0);
    if (ReadTOC(handle, &toc) != 1) {
        disc.error = QxCdLastError();
    } else {
        auto address = [](const TocEntry& e) {
            return static_cast<DWORD>(e.addr[0]) << 24 | static_cast<DWORD>(e.addr[1]) << 16
                | static_cast<DWORD>(e.addr[2]) << 8 | e.addr[3];
        };
        int count = toc.lastTrack - toc.firstTrack + 1;
        for (int i = 0; i < count && i + 1 < CD_MAX_TOC_ENTRIES; ++i) {
            const TocEntry& e = toc.tracks[i];
            DWORD start = address(e), end = address(toc.tracks[i + 1]);
            disc.tracks.push_back({e.trackNumber, start, end > start ? end - start : 0, !(e.adrCtrl & CD_CTRL_DATA)});
        }
    }
    CloseCDHandle(handle);
    return disc;
}

std::string MissingTarget(char letter)
{
    if (QxResolveDrive(letter, nullptr, 0) != DRIVE_NO_ROOT_DIR)
        return {};
    char prefix[4096] = {};
    DWORD n = QxGetPrefix(prefix, sizeof prefix);
    if (n == 0)
        return {};
    std::string entry = std::string(prefix, n) + "/drives/" + letter + ":";
    char target[4096];
    ssize_t len = ::readlink(entry.c_str(), target, sizeof target);
    return len > 0 ? std::string(target, static_cast<std::size_t>(len)) : std::string();
}

} // namespace quenlix
