// FFmpeg's back end, opened on first use, and the functions of
// QX_AV_FUNCTIONS as jumps through slots that its load fills.
//
// Each listed name gets, in this library:
//   name:                 jmp *slot(name)        the function the layer calls
//   lazy(name):           r11 = &slot(name); jmp qx_av_lazy_bind
//   slot(name):           &lazy(name) until the load, then FFmpeg's function
// A jump keeps the caller's arguments and return address untouched, so one
// line per function serves any signature, variadic ones included. qx_av_lazy_bind
// keeps the argument registers while it loads, for a call that comes before
// any LoadBackEnd().
#include "backend.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ffmpeg/support.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/probe.h"

#if !defined(__x86_64__)
#error "the FFmpeg trampolines are written for x86-64 only"
#endif

// The trampoline and lazy stub in .text, the slot in .data, as an assembler
// macro that each listed name expands once. endbr64 because both are
// reached by indirect jumps on machines that check them.
asm(R"(
.macro qx_av_trampoline name
  .pushsection .text
  .globl \name
  .type \name, @function
  .p2align 4
\name:
  endbr64
  jmp *qx_av_slot_\name(%rip)
  .size \name, .-\name
  .type qx_av_lazy_\name, @function
  .p2align 4
qx_av_lazy_\name:
  endbr64
  leaq qx_av_slot_\name(%rip), %r11
  jmp qx_av_lazy_bind
  .size qx_av_lazy_\name, .-qx_av_lazy_\name
  .popsection
  .pushsection .data
  .p2align 3
  .globl qx_av_slot_\name
  .hidden qx_av_slot_\name
  .type qx_av_slot_\name, @object
  .size qx_av_slot_\name, 8
qx_av_slot_\name:
  .quad qx_av_lazy_\name
  .popsection
.endm
)");
#define QX_AV_TRAMPOLINE(name) asm("qx_av_trampoline " #name);
QX_AV_FUNCTIONS(QX_AV_TRAMPOLINE)

// The six integer and eight vector argument registers and %al (the vector
// count of a variadic call) survive the load; the stack is 16-byte aligned
// at the call, as the ABI wants.
asm(R"(
  .pushsection .text
  .type qx_av_lazy_bind, @function
  .p2align 4
qx_av_lazy_bind:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r11
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r11, %rdi
  call qx_av_bind_or_stop
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r11
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  jmp *(%r11)
  .size qx_av_lazy_bind, .-qx_av_lazy_bind
  .popsection
)");

#define QX_AV_SLOT_DECL(name) extern "C" __attribute__((visibility("hidden"))) void* qx_av_slot_##name;
QX_AV_FUNCTIONS(QX_AV_SLOT_DECL)

namespace qx::av {

namespace {

struct Binding {
    const char* name;
    void** slot;
};
#define QX_AV_BINDING(name) {#name, &qx_av_slot_##name},
const Binding kBindings[] = {QX_AV_FUNCTIONS(QX_AV_BINDING)};
constexpr std::size_t kCount = sizeof kBindings / sizeof kBindings[0];

struct Outcome {
    HRESULT hr = E_FAIL;
    std::string reason;
};

// The major version of a library the back end brought, against the one the
// layer was compiled for: structures the layer reads change between them.
bool SameMajor(void* versionFn, unsigned expected, const char* library, Outcome& out)
{
    unsigned got = reinterpret_cast<unsigned (*)()>(versionFn)() >> 16;
    if (got == expected)
        return true;
    out.hr = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    out.reason = "the media libraries have " + std::string(library) + " " + std::to_string(got)
        + ", the layer was built for " + std::to_string(expected);
    return false;
}

Outcome Load()
{
    Outcome out;
    std::string path = BackEndPath();
    HMODULE lib = LoadLibraryA(path.c_str()); // kept for the life of the process
    if (!lib) {
        DWORD err = GetLastError();
        char text[512] = {};
        QxGetLastLoadError(text, sizeof text);
        out.hr = HRESULT_FROM_WIN32(err);
        out.reason = "cannot load the media libraries: " + std::string(text[0] ? text : path.c_str());
        return out;
    }
    void* found[kCount] = {};
    for (std::size_t i = 0; i < kCount; ++i) {
        found[i] = reinterpret_cast<void*>(GetProcAddress(lib, kBindings[i].name));
        if (!found[i]) {
            out.hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
            out.reason = "the media libraries of " + path + " lack " + kBindings[i].name;
            return out;
        }
    }
    auto of = [&](const char* name) {
        std::size_t i = 0;
        while (std::strcmp(kBindings[i].name, name) != 0)
            ++i;
        return found[i];
    };
    if (!SameMajor(of("avutil_version"), LIBAVUTIL_VERSION_MAJOR, "libavutil", out)
        || !SameMajor(of("avcodec_version"), LIBAVCODEC_VERSION_MAJOR, "libavcodec", out)
        || !SameMajor(of("avformat_version"), LIBAVFORMAT_VERSION_MAJOR, "libavformat", out)
        || !SameMajor(of("swresample_version"), LIBSWRESAMPLE_VERSION_MAJOR, "libswresample", out))
        return out;
    // Trampolines read the slots without a lock: each is one aligned word.
    for (std::size_t i = 0; i < kCount; ++i)
        __atomic_store_n(kBindings[i].slot, found[i], __ATOMIC_RELEASE);
    out.hr = S_OK;
    return out;
}

// FFmpeg's own log is off unless the media-log variable names a level.
void ApplyMediaLogLevel()
{
    static const struct {
        const char* name;
        int level;
    } kLevels[] = {{"error", AV_LOG_ERROR}, {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
    int level = AV_LOG_QUIET;
    if (const char* wanted = QxGetProductVariable("MEDIA_LOG")) {
        for (const auto& l : kLevels) {
            if (std::strcmp(wanted, l.name) == 0)
                level = l.level;
        }
    }
    av_log_set_level(level);
}

} // namespace

std::string BackEndPath()
{
    if (const char* named = QxGetProductVariable("MEDIA_BACKEND"); named && *named)
        return named;
    Dl_info info {};
    std::string path;
    if (dladdr(reinterpret_cast<void*>(&LoadBackEnd), &info) && info.dli_fname)
        path = info.dli_fname;
    auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/libqx_avbackend.so";
}

HRESULT LoadBackEnd(const char** ppszReason)
{
    static std::once_flag once;
    static Outcome outcome;
    std::call_once(once, [] {
        outcome = Load();
        if (SUCCEEDED(outcome.hr))
            ApplyMediaLogLevel();
    });
    if (ppszReason)
        *ppszReason = outcome.reason.c_str();
    if (FAILED(outcome.hr))
        QxSetMediaUnavailable(outcome.reason.c_str());
    return outcome.hr;
}

void SetUpMediaLog() { LoadBackEnd(); }

} // namespace qx::av

// A listed function called before any LoadBackEnd(): load now, or stop,
// since the function cannot return a failure of its own.
extern "C" __attribute__((visibility("hidden"), used)) void qx_av_bind_or_stop(void** slot)
{
    const char* reason = nullptr;
    if (SUCCEEDED(qx::av::LoadBackEnd(&reason)))
        return;
    const char* name = "an FFmpeg function";
    for (const auto& b : qx::av::kBindings) {
        if (b.slot == slot)
            name = b.name;
    }
    std::fprintf(stderr, "%s needs the media libraries: %s\n", name, reason);
    std::abort();
}
