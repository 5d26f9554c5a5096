// Helpers of the CD-library tests: a TrackBuffer with its data area, and an
// open unit behind a drive letter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "DiscImage.h"
#include "akrip/akrip.h"
#include "win32/platform.h"

namespace qxtest {

// A TrackBuffer with room for `frames` frames.
class Buffer {
public:
    explicit Buffer(std::uint32_t frames)
        : m_bytes(TRACKBUFFER_HEAD_BYTES + frames * kFrame, '\xEE')
    {
        std::memset(m_bytes.data(), 0, TRACKBUFFER_HEAD_BYTES);
        Head()->dwMaxLength = frames * kFrame;
    }
    TrackBuffer* Head() { return reinterpret_cast<TrackBuffer*>(m_bytes.data()); }
    std::string Data() const { return m_bytes.substr(TRACKBUFFER_HEAD_BYTES); }
    std::string Delivered() const
    {
        const TrackBuffer* h = reinterpret_cast<const TrackBuffer*>(m_bytes.data());
        return m_bytes.substr(TRACKBUFFER_HEAD_BYTES + h->dwStartOffset, h->dwLength);
    }

private:
    std::string m_bytes;
};

// An open handle on the unit behind a letter, closed at the end of the scope.
class Unit {
public:
    explicit Unit(char letter)
    {
        CdUnitList list {};
        GetCDList(&list);
        for (int i = 0; i < list.num; ++i) {
            if (list.cd[i].chLetter != letter)
                continue;
            CdHandleRequest req {};
            req.size = sizeof req;
            req.ver = CD_HANDLE_REQUEST_VERSION;
            req.ha = list.cd[i].ha;
            req.tgt = list.cd[i].tgt;
            req.lun = list.cd[i].lun;
            m_handle = GetCDHandle(&req);
        }
    }
    ~Unit()
    {
        if (m_handle)
            CloseCDHandle(m_handle);
    }
    CdHandle Get() const { return m_handle; }

    bool Toc(CdToc& toc, bool lba = true)
    {
        std::memset(&toc, 0, sizeof toc);
        if (lba)
            ModifyCDParms(m_handle, CD_PARM_MSF, 0);
        return ReadTOC(m_handle, &toc) == 1;
    }
    // The frames [lba, lba + n), or nullopt when the read fails.
    std::optional<std::string> Read(std::uint32_t lba, std::uint32_t n)
    {
        Buffer b(n);
        b.Head()->dwStartFrame = lba;
        b.Head()->dwNumFrames = n;
        if (ReadCDAudioLBA(m_handle, b.Head()) != 1)
            return std::nullopt;
        return b.Delivered();
    }
    // A whole track in reads of 26 frames.
    std::optional<std::string> ReadRange(std::uint32_t first, std::uint32_t end)
    {
        std::string out;
        for (std::uint32_t at = first; at < end; at += 26) {
            std::optional<std::string> part = Read(at, std::min<std::uint32_t>(26, end - at));
            if (!part)
                return std::nullopt;
            out += *part;
        }
        return out;
    }

private:
    CdHandle m_handle = 0;
};

inline std::uint32_t Be32(const BYTE* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline void Map(char letter, const std::string& target) { ASSERT_TRUE(QxMapDrive(letter, target.c_str())) << target; }

} // namespace qxtest
