// FFmpeg's errors, translated once for the whole layer.
#include "win32/errors.h"

#include <cctype>
#include <string>

#include "dshow/types.h"
#include "ffmpeg/support.h"
#include "win32/platform.h"

namespace qx::av {

HRESULT HResultFromAv(int err)
{
    if (err == AVERROR(ENOMEM))
        return E_OUTOFMEMORY;
    if (err == AVERROR_INVALIDDATA)
        return VFW_E_INVALID_FILE_FORMAT;
    if (err == AVERROR_DECODER_NOT_FOUND || err == AVERROR_DEMUXER_NOT_FOUND)
        return VFW_E_UNSUPPORTED_STREAM;
    // FFmpeg's other codes are tags far below errno's range.
    if (err < 0 && err > -4096)
        return QxHResultFromErrno(-err);
    return E_FAIL;
}

std::string AvErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (err >= 0 || av_strerror(err, text, sizeof text) != 0 || !text[0])
        return "error " + std::to_string(err);
    // The phrase follows a sentence of the caller's, so it starts in lower
    // case unless it is an abbreviation.
    std::string reason(text);
    if (!(reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[1]))))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

HRESULT NoteAvFailure(int err)
{
    if (err < 0)
        QxSetMediaFailure(AvErrorText(err).c_str());
    return HResultFromAv(err);
}

void NoteMediaFailure(const char* reason) { QxSetMediaFailure(reason); }

} // namespace qx::av
